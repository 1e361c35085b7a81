// Item texts of a certificate context and the CertInfoText records.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "corvane/failure.h"
#include "platform/code_page.h"
#include "platform/hex_text.h"
#include "toolkit/cert_info.h"

namespace toolkit {
namespace {

using corvane::ErrorCode;
using corvane::Fail;

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
constexpr DWORD kNameStrType = CERT_X500_NAME_STR | CERT_NAME_STR_NO_QUOTING_FLAG;

// The serial number's bytes from the most significant one, as uppercase hex
// in groups of four digits.
std::string SerialText(const CRYPT_INTEGER_BLOB& serial) {
  const std::vector<BYTE> bigEndian(std::make_reverse_iterator(serial.pbData + serial.cbData),
                                    std::make_reverse_iterator(serial.pbData));
  const std::string hex = platform::HexText(bigEndian, platform::HexCase::kUpper);
  std::string text;
  text.reserve(hex.size() + hex.size() / 4 + 1);
  for (size_t i = 0; i < hex.size(); ++i) {
    if (i > 0 && i % 4 == 0) text.push_back(' ');
    text.push_back(hex[i]);
  }
  return text;
}

std::string PublicKeyText(const CRYPT_BIT_STRING_BLOB& key) {
  std::string text;
  text.reserve(static_cast<size_t>(key.cbData) * 3);
  for (DWORD i = 0; i < key.cbData; ++i) {
    platform::AppendHexByte(text, key.pbData[i], platform::HexCase::kUpper);
    text.push_back(' ');
  }
  return text;
}

bool IsName(CertItem item) { return item == CertItem::kSubject || item == CertItem::kIssuer; }

// The narrow text of the items after the names.
std::string PlainItemText(PCCERT_CONTEXT cert, CertItem item) {
  const CERT_INFO* info = cert->pCertInfo;
  switch (item) {
    case CertItem::kNotBefore:
      return cert_time_text(info->NotBefore);
    case CertItem::kNotAfter:
      return cert_time_text(info->NotAfter);
    case CertItem::kSerial:
      return SerialText(info->SerialNumber);
    default:
      return PublicKeyText(info->SubjectPublicKeyInfo.PublicKey);
  }
}

const CERT_NAME_BLOB& NameOf(PCCERT_CONTEXT cert, CertItem item) {
  return item == CertItem::kSubject ? cert->pCertInfo->Subject : cert->pCertInfo->Issuer;
}

void CheckContext(PCCERT_CONTEXT cert) {
  if (cert == nullptr || cert->pCertInfo == nullptr) Fail(ErrorCode::kMissingInput, "no certificate");
}

// CertNameToStr in either width: the text without its terminator.
template <typename Char, typename Convert>
std::basic_string<Char> NameText(PCCERT_CONTEXT cert, CertItem item, Convert convert) {
  const DWORD size = convert(kEncoding, &NameOf(cert, item), kNameStrType, nullptr, 0);
  if (size == 0) Fail(ErrorCode::kItemUndecodable, "name not decodable");
  std::basic_string<Char> text(size, Char{});
  if (convert(kEncoding, &NameOf(cert, item), kNameStrType, text.data(), size) != size) {
    Fail(ErrorCode::kItemUndecodable, "name not decodable");
  }
  text.resize(size - 1);
  return text;
}

}  // namespace

std::string cert_time_text(FILETIME time) {
  SYSTEMTIME st{};
  char text[64];
  if (!FileTimeToSystemTime(&time, &st) ||
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02dGMT", st.wYear, st.wMonth, st.wDay,
                    st.wHour, st.wMinute, st.wSecond) != 22) {
    Fail(ErrorCode::kItemUndecodable, "time not convertible");
  }
  return std::string(text, 22);
}

std::string cert_get_item_text(PCCERT_CONTEXT cert, CertItem item) {
  CheckContext(cert);
  if (item < CertItem::kSubject || item > CertItem::kPublicKey) return {};
  if (IsName(item)) return NameText<char>(cert, item, CertNameToStrA);
  return PlainItemText(cert, item);
}

std::u16string cert_get_item_text_wide(PCCERT_CONTEXT cert, CertItem item) {
  CheckContext(cert);
  if (item < CertItem::kSubject || item > CertItem::kSerial) return {};
  if (IsName(item)) return NameText<char16_t>(cert, item, CertNameToStrW);
  const std::string text = PlainItemText(cert, item);
  const int size = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (size <= 0) Fail(ErrorCode::kNotWideConvertible, "text not convertible");
  std::u16string wide(static_cast<size_t>(size), u'\0');
  if (MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), size) != size) {
    Fail(ErrorCode::kNotWideConvertible, "text not convertible");
  }
  wide.resize(static_cast<size_t>(size) - 1);
  return wide;
}

CertInfoText cert_info_fill(PCCERT_CONTEXT cert) {
  CertInfoText record;
  record.subject = cert_get_item_text(cert, CertItem::kSubject);
  record.subjectWide = cert_get_item_text_wide(cert, CertItem::kSubject);
  record.issuer = cert_get_item_text(cert, CertItem::kIssuer);
  record.notBefore = cert_get_item_text(cert, CertItem::kNotBefore);
  record.notAfter = cert_get_item_text(cert, CertItem::kNotAfter);
  record.serial = cert_get_item_text(cert, CertItem::kSerial);
  return record;
}

CertInfoTextW cert_info_fill_wide(PCCERT_CONTEXT cert) {
  CertInfoTextW record;
  record.subject = cert_get_item_text_wide(cert, CertItem::kSubject);
  record.issuer = cert_get_item_text_wide(cert, CertItem::kIssuer);
  record.notBefore = cert_get_item_text_wide(cert, CertItem::kNotBefore);
  record.notAfter = cert_get_item_text_wide(cert, CertItem::kNotAfter);
  record.serial = cert_get_item_text_wide(cert, CertItem::kSerial);
  return record;
}

}  // namespace toolkit
