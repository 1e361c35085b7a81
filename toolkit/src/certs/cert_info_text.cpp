// Item texts of a certificate context and the CertInfoText records.
#include <cstdio>
#include <cstring>
#include <string>

#include "corvane/failure.h"
#include "platform/code_page.h"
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
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(static_cast<size_t>(serial.cbData) * 2 + serial.cbData / 2 + 1);
  int digits = 0;
  for (DWORD i = serial.cbData; i > 0; --i) {
    const BYTE b = serial.pbData[i - 1];
    for (const char c : {kDigits[b >> 4], kDigits[b & 15]}) {
      if (digits > 0 && digits % 4 == 0) text.push_back(' ');
      text.push_back(c);
      ++digits;
    }
  }
  return text;
}

std::string PublicKeyText(const CRYPT_BIT_STRING_BLOB& key) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(static_cast<size_t>(key.cbData) * 3);
  for (DWORD i = 0; i < key.cbData; ++i) {
    text.push_back(kDigits[key.pbData[i] >> 4]);
    text.push_back(kDigits[key.pbData[i] & 15]);
    text.push_back(' ');
  }
  return text;
}

// The narrow text of items 3 to 6.
std::string PlainItemText(PCCERT_CONTEXT cert, int item) {
  const CERT_INFO* info = cert->pCertInfo;
  switch (item) {
    case 3:
      return cert_time_text(info->NotBefore);
    case 4:
      return cert_time_text(info->NotAfter);
    case 5:
      return SerialText(info->SerialNumber);
    default:
      return PublicKeyText(info->SubjectPublicKeyInfo.PublicKey);
  }
}

const CERT_NAME_BLOB& NameOf(PCCERT_CONTEXT cert, int item) {
  return item == 1 ? cert->pCertInfo->Subject : cert->pCertInfo->Issuer;
}

void CheckContext(PCCERT_CONTEXT cert) {
  if (cert == nullptr || cert->pCertInfo == nullptr) Fail(ErrorCode::kMissingInput, "no certificate");
}

// CertNameToStr in either width: the text without its terminator.
template <typename Char, typename Convert>
std::basic_string<Char> NameText(PCCERT_CONTEXT cert, int item, Convert convert) {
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

std::string cert_get_item_text(PCCERT_CONTEXT cert, int item) {
  CheckContext(cert);
  if (item < 1 || item > 6) return {};
  if (item <= 2) return NameText<char>(cert, item, CertNameToStrA);
  return PlainItemText(cert, item);
}

std::u16string cert_get_item_text_wide(PCCERT_CONTEXT cert, int item) {
  CheckContext(cert);
  if (item < 1 || item > 5) return {};
  if (item <= 2) return NameText<char16_t>(cert, item, CertNameToStrW);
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
  record.subject = cert_get_item_text(cert, 1);
  record.subjectWide = cert_get_item_text_wide(cert, 1);
  record.issuer = cert_get_item_text(cert, 2);
  record.notBefore = cert_get_item_text(cert, 3);
  record.notAfter = cert_get_item_text(cert, 4);
  record.serial = cert_get_item_text(cert, 5);
  return record;
}

CertInfoTextW cert_info_fill_wide(PCCERT_CONTEXT cert) {
  CertInfoTextW record;
  record.subject = cert_get_item_text_wide(cert, 1);
  record.issuer = cert_get_item_text_wide(cert, 2);
  record.notBefore = cert_get_item_text_wide(cert, 3);
  record.notAfter = cert_get_item_text_wide(cert, 4);
  record.serial = cert_get_item_text_wide(cert, 5);
  return record;
}

}  // namespace toolkit
