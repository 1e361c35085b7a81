#include "cert_texts.h"

#include <vector>

#include "cert_time.h"
#include "platform/hex_text.h"

namespace keyhold {
namespace {

constexpr DWORD kEncodings = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

std::u16string NameText(const CERT_NAME_BLOB& name) {
  DWORD size = CertNameToStrW(kEncodings, &name, CERT_X500_NAME_STR, nullptr, 0);
  if (size <= 1) return {};
  std::u16string text(size, u'\0');
  CertNameToStrW(kEncodings, &name, CERT_X500_NAME_STR, text.data(), size);
  text.resize(text.find(u'\0') == std::u16string::npos ? text.size() : text.find(u'\0'));
  // Unnamed attributes read as their dotted OID alone.
  static constexpr std::u16string_view kPrefix = u"OID.";
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    bool componentStart = i == 0 || (i >= 2 && text[i - 2] == u',' && text[i - 1] == u' ');
    if (componentStart && std::u16string_view(text).substr(i, kPrefix.size()) == kPrefix) {
      i += kPrefix.size();
      continue;
    }
    out += text[i++];
  }
  return out;
}

std::u16string TimeText(const FILETIME& time) {
  // 100-nanosecond intervals since 1601-01-01 UTC to seconds since 1970.
  int64_t ticks = static_cast<int64_t>((uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
  int64_t sinceUnixEpoch = ticks - 116444736000000000LL;
  int64_t seconds = sinceUnixEpoch / 10000000;
  if (sinceUnixEpoch % 10000000 < 0) --seconds;
  return localTimeText(static_cast<time_t>(seconds));
}

}  // namespace

CertContextPtr decodeCertificate(const uint8_t* der, size_t length) {
  if (!der || length == 0 || length > 0x7FFFFFFF) return {};
  return CertContextPtr(CertCreateCertificateContext(kEncodings, der, static_cast<DWORD>(length)));
}

Bytes encodeCertificate(PCCERT_CONTEXT certificate) {
  return Bytes(certificate->pbCertEncoded, certificate->pbCertEncoded + certificate->cbCertEncoded);
}

std::u16string certSubjectText(PCCERT_CONTEXT certificate) {
  return NameText(certificate->pCertInfo->Subject);
}

std::u16string certIssuerText(PCCERT_CONTEXT certificate) {
  return NameText(certificate->pCertInfo->Issuer);
}

std::u16string certValidFromText(PCCERT_CONTEXT certificate) {
  return TimeText(certificate->pCertInfo->NotBefore);
}

std::u16string certValidToText(PCCERT_CONTEXT certificate) {
  return TimeText(certificate->pCertInfo->NotAfter);
}

std::u16string certSerialText(PCCERT_CONTEXT certificate) {
  const CRYPT_INTEGER_BLOB& serial = certificate->pCertInfo->SerialNumber;
  std::u16string text;
  for (DWORD i = serial.cbData; i > 0; --i) {
    platform::AppendHexByte(text, serial.pbData[i - 1], platform::HexCase::kUpper);
  }
  return text;
}

std::u16string certKeySpecText(PCCERT_CONTEXT certificate) {
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size) ||
      size < sizeof(CRYPT_KEY_PROV_INFO)) {
    return {};
  }
  std::vector<uint64_t> block((size + sizeof(uint64_t) - 1) / sizeof(uint64_t));
  if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, block.data(), &size)) {
    return {};
  }
  DWORD keySpec = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(block.data())->dwKeySpec;
  if (keySpec == 2) return u"AT_SIGNATURE";
  if (keySpec == 1) return u"AT_KEYEXCHANGE";
  return u"UNKNOWN";
}

}  // namespace keyhold
