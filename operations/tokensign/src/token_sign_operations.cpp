// The signing operations of route table 5: attached, detached, raw, hash
// and big-file SM2 signatures on the token, answered as "signedData" in the
// wire's Base64. The packages are GM/T 0010 SignedData around the token's
// signature with the token's signing certificate; the raw signature is
// SEQUENCE { INTEGER r, INTEGER s }. A signing that succeeded releases the
// certificate lists (unless list keeping is on); a failed one keeps them
// for a retry.
#include "operations_tokensign/web_operate_pellary_skf.h"
#include "token_cert_lists.h"
#include "token_conventions.h"
#include "token_selection.h"
#include "token_signing_roads.h"
#include "toolkit/cert_context_ptr.h"
#include "toolkit/page_file.h"
#include "toolkit/pkcs7_build.h"
#include "toolkit/sm2/sm2_der.h"

namespace tokenops {
namespace {

constexpr char kSm3Oid[] = "1.2.156.10197.1.401";

toolkit::CertContextPtr CertificateContext(const Bytes& der) {
  toolkit::CertContextPtr cert(CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(),
                                                            static_cast<DWORD>(der.size())));
  if (!cert) Fail(ErrorCode::kCertificateContextFailed, "the token's certificate does not decode");
  return cert;
}

Bytes SignedData(bool detached, const std::string& content, const Bytes& certificate, const Bytes& signature) {
  const toolkit::CertContextPtr cert = CertificateContext(certificate);
  return toolkit::build_sm2_signed_data(detached, toolkit::AsBytes(content), cert.get(), kSm3Oid, signature);
}

void AnswerSigned(CWebServerBase& operation, const Bytes& package) {
  const std::string text = EncodeWire(package);
  ReleaseTokenCertLists();
  operation.SetAnswer("signedData", text);
}

// Attached and detached signatures of "PlainText", hashed on the token.
void SignText(CWebServerBase& operation, bool detached) {
  RunHandler(operation, kFailureLine, [&] {
    const std::string text = operation.GetParam("PlainText");
    const std::string pin = operation.GetParam("UsbKeyPin");
    const std::string digest = operation.GetParam("DigestArithmetic");
    Require(text, "PlainText");
    Require(pin, "UsbKeyPin");
    CheckSm3Name(digest, detached ? ErrorCode::kMissingInput : ErrorCode::kBadSwitchValue);
    const TokenLocation location = SelectSkfCertificate(operation);
    const std::string content = UpToZero(text);
    const Bytes certificate = ReadSignCertFromToken(location);
    const Bytes signature = SignDataOnToken(location, !detached, pin, content);
    AnswerSigned(operation, SignedData(detached, content, certificate, signature));
  });
}

}  // namespace
}  // namespace tokenops

using namespace tokenops;

void CWebOperatePellarySKF::SkfAttachedSignOperation() { SignText(*this, false); }

void CWebOperatePellarySKF::SkfDetachedSignOperation() { SignText(*this, true); }

void CWebOperatePellarySKF::SkfRawSignOperation() {
  RunHandler(*this, kFailureLine, [this] {
    const std::string text = GetParam("PlainText");
    const std::string pin = GetParam("UsbKeyPin");
    const std::string digest = GetParam("DigestArithmetic");
    Require(text, "PlainText");
    Require(pin, "UsbKeyPin");
    CheckSm3Name(digest, ErrorCode::kMissingInput);
    const TokenLocation location = SelectSkfCertificate(*this);
    const CertifiedSignature signed_ = SignWithCertificate(location, pin, UpToZero(text));
    AnswerSigned(*this, toolkit::Sm2SignatureDer(signed_.signature));
  });
}

void CWebOperatePellarySKF::SkfSignHashOperation() {
  RunHandler(*this, kFailureLine, [this] {
    const std::string hashText = GetParam("HashValue");
    const std::string pin = GetParam("UsbKeyPin");
    const std::string digest = GetParam("DigestArithmetic");
    Require(hashText, "HashValue");
    Require(pin, "UsbKeyPin");
    CheckSm3Name(digest, ErrorCode::kBadSwitchValue);
    const Bytes hash = DecodeWire(hashText);
    // Only an SM3 value is signed; a shorter or longer one is refused rather
    // than cut or read past.
    if (hash.size() != 32) Fail(ErrorCode::kBadSwitchValue, "HashValue is not 32 bytes");
    const TokenLocation location = SelectSkfCertificate(*this);
    const Bytes certificate = ReadSignCertFromToken(location);
    const Bytes signature = SignHashOnToken(location, pin, hash);
    AnswerSigned(*this, SignedData(true, {}, certificate, signature));
  });
}

void CWebOperatePellarySKF::SkfBigFileDetachedSignOperation() {
  RunHandler(*this, kFailureLine, [this] {
    const std::string path = GetParam("FilePathName");
    const std::string pin = GetParam("UsbKeyPin");
    const std::string digest = GetParam("DigestArithmetic");
    Require(path, "FilePathName");
    Require(pin, "UsbKeyPin");
    Require(digest, "DigestArithmetic");
    CheckSm3Name(digest, ErrorCode::kBadSwitchValue);
    const std::string ansiPath = toolkit::AnsiPathOfPage(path);
    const TokenLocation location = SelectSkfCertificate(*this);
    const Bytes certificate = ReadSignCertFromToken(location);
    const Bytes signature = SignFileOnToken(location, pin, ansiPath, GoOn());
    AnswerSigned(*this, SignedData(true, {}, certificate, signature));
  });
}
