#include "cert_texts.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/code_page.h"
#include "platform/hex_text.h"

namespace certmgr {
namespace {

std::string Utf8(const std::u16string& text) {
  std::string out;
  platform::Utf16ToMultiByte(CP_UTF8, text, out);
  return out;
}

std::string NameText(const CERT_NAME_BLOB& name) {
  DWORD flags = CERT_X500_NAME_STR | CERT_NAME_STR_NO_QUOTING_FLAG;
  DWORD size = CertNameToStrW(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, &name, flags, nullptr, 0);
  std::u16string text(size, u'\0');
  CertNameToStrW(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, &name, flags, text.data(), size);
  text.resize(size ? size - 1 : 0);
  return Utf8(text);
}

// The key-provider property in an aligned buffer; empty when absent.
std::vector<uint64_t> KeyProvInfo(PCCERT_CONTEXT cert) {
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) return {};
  std::vector<uint64_t> buffer((size + 7) / 8);
  if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size)) return {};
  return buffer;
}

}  // namespace

std::string SubjectText(PCCERT_CONTEXT cert) { return NameText(cert->pCertInfo->Subject); }
std::string IssuerText(PCCERT_CONTEXT cert) { return NameText(cert->pCertInfo->Issuer); }

std::string TimeText(const FILETIME& time) {
  SYSTEMTIME st{};
  if (!FileTimeToSystemTime(&time, &st)) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02dGMT", st.wYear, st.wMonth, st.wDay, st.wHour,
                st.wMinute, st.wSecond);
  return text;
}

std::string SerialText(const CRYPT_INTEGER_BLOB& serial) {
  std::string hex;
  for (DWORD i = serial.cbData; i > 0; --i) {
    platform::AppendHexByte(hex, serial.pbData[i - 1], platform::HexCase::kUpper);
  }
  std::string grouped;
  for (size_t i = 0; i < hex.size(); i += 4) {
    if (i) grouped += ' ';
    grouped += hex.substr(i, 4);
  }
  return grouped;
}

std::string KeyUsageText(PCCERT_CONTEXT cert) {
  std::vector<uint64_t> buffer = KeyProvInfo(cert);
  if (buffer.empty()) return "公钥证书";
  DWORD spec = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data())->dwKeySpec;
  if (spec == AT_KEYEXCHANGE) return "encryption";
  if (spec == AT_SIGNATURE) return "signature";
  return "公钥证书";
}

std::string CertTypeText(PCCERT_CONTEXT cert) {
  static const BYTE kSm2Curve[] = {0x06, 0x08, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x82, 0x2D};
  const CRYPT_OBJID_BLOB& params = cert->pCertInfo->SubjectPublicKeyInfo.Algorithm.Parameters;
  bool sm2 = params.cbData == sizeof kSm2Curve && std::memcmp(params.pbData, kSm2Curve, sizeof kSm2Curve) == 0;
  return sm2 ? "SM2" : "RSA";
}

std::string Sha1Hex(PCCERT_CONTEXT cert) {
  BYTE hash[20];
  DWORD size = sizeof hash;
  if (!CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, hash, &size)) return "";
  return platform::HexText(hash, platform::HexCase::kUpper);
}

std::string KeyProviderText(PCCERT_CONTEXT cert) {
  std::vector<uint64_t> buffer = KeyProvInfo(cert);
  if (buffer.empty()) return "";
  const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
  std::string text = info->pwszContainerName ? Utf8(info->pwszContainerName) : "";
  if (info->pwszProvName) text += " (" + Utf8(info->pwszProvName) + ")";
  return text;
}

}  // namespace certmgr
