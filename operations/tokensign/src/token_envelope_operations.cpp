// The envelope operations of route table 5: a text sealed for a recipient
// certificate, a text signed on the token and then sealed, and the switch
// that chooses the form of the encrypted key. Envelopes are answered as
// "Data" in the wire's Base64.
#include "operations_tokensign/web_operate_pellary_skf.h"
#include "token_cert_lists.h"
#include "token_conventions.h"
#include "token_envelope.h"
#include "token_selection.h"
#include "token_signing_roads.h"
#include "toolkit/cert_context_ptr.h"
#include "toolkit/pkcs7_build.h"

namespace tokenops {
namespace {

void AnswerEnvelope(CWebServerBase& operation, const Bytes& envelope) {
  const std::string text = EncodeWire(envelope);
  ReleaseTokenCertLists();
  operation.SetAnswer("Data", text);
}

}  // namespace
}  // namespace tokenops

using namespace tokenops;

void CWebOperatePellarySKF::SkfEncryptedEnvelopOperation() {
  RunHandler(*this, kFailureLine, [this] {
    const std::string text = GetParam("PlainText");
    const std::string recipient = GetParam("EncCert");
    const std::string digest = GetParam("DigestArithmetic");
    const std::string cipher = GetParam("SymmetryArithmetic");
    Require(text, "PlainText");
    Require(recipient, "EncCert");
    CheckSm3Name(digest, ErrorCode::kMissingInput);
    const bool cbc = CbcModeOf(cipher);
    const Bytes certificate = DecodeWire(recipient);
    AnswerEnvelope(*this, MakeSm2Envelope(cbc, toolkit::AsBytes(UpToZero(text)), certificate));
  });
}

void CWebOperatePellarySKF::SkfEncryptedSignEnvelopOperation() {
  RunHandler(*this, kFailureLine, [this] {
    const std::string text = GetParam("PlainText");
    const std::string pin = GetParam("UsbKeyPin");
    const std::string recipient = GetParam("EncCert");
    const std::string digest = GetParam("DigestArithmetic");
    const std::string cipher = GetParam("SymmetryArithmetic");
    Require(text, "PlainText");
    Require(pin, "UsbKeyPin");
    Require(recipient, "EncCert");
    CheckSm3Name(digest, ErrorCode::kMissingInput);
    const bool cbc = CbcModeOf(cipher);
    const Bytes recipientCertificate = DecodeWire(recipient);
    const TokenLocation location = SelectSkfCertificate(*this);
    const std::string content = UpToZero(text);
    const CertifiedSignature signed_ = SignWithCertificate(location, pin, content);
    const toolkit::CertContextPtr signer(CertCreateCertificateContext(
        X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, signed_.certificate.data(),
        static_cast<DWORD>(signed_.certificate.size())));
    if (!signer) Fail(ErrorCode::kCertificateContextFailed, "the token's certificate does not decode");
    const Bytes package = toolkit::build_sm2_signed_data(false, toolkit::AsBytes(content), signer.get(),
                                                         "1.2.156.10197.1.401", signed_.signature);
    AnswerEnvelope(*this, MakeSm2Envelope(cbc, package, recipientCertificate));
  });
}

void CWebOperatePellarySKF::SkfEnvelopeKeyFormatOperation() {
  RunHandler(*this, kFailureLine, [this] {
    const std::string value = GetParam("P7symmDer");
    if (value.empty()) Fail(ErrorCode::kBadSwitchValue, "P7symmDer is empty");
    g_envelopeKeyAsDer = value == "true" ? 1 : 0;
  });
}
