// The verification operations of route table 5, all in software: attached,
// detached and hash-value PKCS#7 packages through the toolkit's verifiers
// (then the signer's validity period, now, in UTC), and a bare SM2
// signature checked with the signing certificate of a selected token
// container (with the Z value, then without; no validity check). A
// verified signature answers the signer's certificate as "Cert" and its
// texts.
#include <cstdint>
#include <ctime>
#include <optional>

#include "operations_tokensign/web_operate_pellary_skf.h"
#include "platform/percent_coding.h"
#include "token_cert_key.h"
#include "token_cert_lists.h"
#include "token_conventions.h"
#include "token_selection.h"
#include "token_signing_roads.h"
#include "toolkit/cert_context_ptr.h"
#include "toolkit/cert_info.h"
#include "toolkit/pkcs7_verify.h"
#include "toolkit/sm2/sm2.h"
#include "toolkit/sm2/sm3.h"

namespace tokenops {
namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Seconds since 1970 of a validity text "YYYY-MM-DD hh:mm:ssGMT" (UTC);
// nothing when a field is not a number.
std::optional<std::int64_t> ParseValidityDate(const std::u16string& text) {
  if (text.size() < 19) return std::nullopt;
  auto field = [&](std::size_t at, std::size_t length) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) {
      if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
      value = value * 10 + (text[i] - u'0');
    }
    return value;
  };
  const auto year = field(0, 4), month = field(5, 2), day = field(8, 2);
  const auto hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
  if (!year || !month || !day || !hour || !minute || !second || *month < 1 || *month > 12) return std::nullopt;
  return DaysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400 +
         *hour * 3600 + *minute * 60 + *second;
}

void CheckValidity(const toolkit::CertInfoTextW& signer) {
  const std::optional<std::int64_t> begin = ParseValidityDate(signer.notBefore);
  const std::optional<std::int64_t> end = ParseValidityDate(signer.notAfter);
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  if (!begin || !end || *end < now || now < *begin) Fail(ErrorCode::kOutsideValidity, "signer outside validity");
}

void WriteSignerFields(CWebServerBase& operation, const toolkit::CertInfoTextW& signer) {
  operation.SetAnswer("certDN", EncodedText(signer.subject));
  operation.SetAnswer("issuerDN", EncodedText(signer.issuer));
  operation.SetAnswer("certSN", EncodedText(signer.serial));
  operation.SetAnswer("validBegin", EncodedText(signer.notBefore));
  operation.SetAnswer("validEnd", EncodedText(signer.notAfter));
}

// True when the DER signature is valid over the message, with the key's Z
// value first or over the message alone.
bool VerifySm2RawSignature(ByteView message, const Bytes& point, ByteView signature, bool withZ) {
  unsigned char digest[toolkit::kSm3DigestSize];
  toolkit::Sm3Context context;
  toolkit::Sm3Init(&context);
  if (withZ) {
    unsigned char z[32];
    toolkit::Sm2DefaultZ(point.data(), z);
    toolkit::Sm3Update(&context, z, sizeof z);
  }
  toolkit::Sm3Update(&context, message.data(), message.size());
  toolkit::Sm3Final(&context, digest);
  return toolkit::Sm2VerifyDer(signature, digest, point);
}

}  // namespace
}  // namespace tokenops

using namespace tokenops;

void CWebOperatePellarySKF::SkfAttachedVerifyOperation() {
  RunHandler(*this, kFailureLine, [this] {
    const std::string package = GetParam("signedMsg");
    Require(package, "signedMsg");
    const toolkit::Pkcs7Verification verified = toolkit::verify_pkcs7_attached_wide(StandardAlphabet(package), "");
    CheckValidity(verified.signerWide);
    SetAnswer("Cert", EncodeWire(verified.signerCertificate));
    if (!verified.content.empty()) {
      SetAnswer("PlainText", platform::UrlEncodeTwice(toolkit::ToString(verified.content)));
      WriteSignerFields(*this, verified.signerWide);
    }
  });
}

void CWebOperatePellarySKF::SkfDetachedVerifyOperation() {
  RunHandler(*this, kFailureLine, [this] {
    const std::string package = GetParam("SignedMsg");
    const std::string text = GetParam("PlainText");
    Require(package, "SignedMsg");
    Require(text, "PlainText");
    const toolkit::Pkcs7Verification verified =
        toolkit::verify_pkcs7_detached_wide(StandardAlphabet(package), toolkit::AsBytes(text), "");
    CheckValidity(verified.signerWide);
    SetAnswer("Cert", EncodeWire(verified.signerCertificate));
    WriteSignerFields(*this, verified.signerWide);
  });
}

void CWebOperatePellarySKF::SkfVerifyHashOperation() {
  RunHandler(*this, kFailureLine, [this] {
    const std::string package = GetParam("signedMsg");
    const std::string hashText = GetParam("HashValue");
    Require(package, "signedMsg");
    Require(hashText, "HashValue");
    const Bytes hash = DecodeWire(hashText);
    const toolkit::Pkcs7Verification verified = toolkit::verify_pkcs7_sm2_hash(StandardAlphabet(package), hash, "");
    CheckValidity(verified.signerWide);
    SetAnswer("Cert", EncodeWire(verified.signerCertificate));
    WriteSignerFields(*this, verified.signerWide);
  });
}

void CWebOperatePellarySKF::SkfRawVerifyOperation() {
  RunHandler(*this, kFailureLine, [this] {
    const std::string signatureText = GetParam("SignedMsg");
    const std::string text = GetParam("PlainText");
    const std::string digest = GetParam("DigestArithmetic");
    Require(signatureText, "SignedMsg");
    Require(text, "PlainText");
    CheckSm3Name(digest, ErrorCode::kMissingInput);
    const TokenLocation location = SelectSkfCertificate(*this);
    const Bytes certificate = ReadSignCertFromToken(location, ErrorCode::kTokenCertificateNotExported);
    ReleaseTokenCertLists();
    const Bytes signature = DecodeWire(signatureText);
    const std::optional<Bytes> point = CertificatePoint(certificate);
    if (!point) Fail(ErrorCode::kCertificateContextFailed, "no SM2 key in the token's certificate");
    const ByteView message = toolkit::AsBytes(text);
    if (!VerifySm2RawSignature(message, *point, signature, true) &&
        !VerifySm2RawSignature(message, *point, signature, false)) {
      Fail(ErrorCode::kSm2RawSignatureMismatch, "raw SM2 signature does not verify");
    }
    toolkit::CertContextPtr cert(CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                                              certificate.data(),
                                                              static_cast<DWORD>(certificate.size())));
    if (!cert) Fail(ErrorCode::kCertificateContextFailed, "the token's certificate does not decode");
    const toolkit::CertInfoTextW signer = toolkit::cert_info_fill_wide(cert.get());
    SetAnswer("Cert", EncodeWire(certificate));
    WriteSignerFields(*this, signer);
  });
}
