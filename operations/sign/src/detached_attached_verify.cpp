// "/PelDetachedVerify" and "/PelAttachedVerify": a PKCS#7 SignedData (URL-safe
// or standard Base64, plain or gzip) checked by CryptoAPI's message
// verification ("PortGrade" 1) or by our own verifier ("PortGrade" 2, RSA and
// SM2, with an SM2 signer's issuer certificate when the page gives one).
// Neither touches the certificate list.
#include <string>

#include "operations_sign/web_operate_pellary.h"
#include "platform/code_page_text.h"
#include "platform/percent_coding.h"
#include "sign_conventions.h"
#include "toolkit/base64.h"
#include "toolkit/capi_sign.h"
#include "toolkit/pkcs7_verify.h"

namespace {

using signops::ErrorCode;
using signops::Fail;

void ToStandardBase64(std::string& text) {
  toolkit::ReplaceChar(text, '-', '+');
  toolkit::ReplaceChar(text, '_', '/');
}

}  // namespace

void CWebOperatePellary::DetachedVerify() {
  RunHandler(*this, signops::kFailureLine, [this] {
    std::string package = GetParam("signedMsg");
    const std::string plain = TakeParam("PlainText");
    std::string issuer = GetParam("SM2IssuerCert");
    if (plain.empty() || package.empty() || GetParam("PortGrade").empty()) {
      Fail(ErrorCode::kMissingInput, "a required parameter is empty");
    }
    const int grade = signops::ReadPortGrade(*this);
    ToStandardBase64(package);
    ToStandardBase64(issuer);
    if (grade == 1) {
      toolkit::capi_verify_message(package, toolkit::AsBytes(plain), false);
    } else {
      toolkit::verify_pkcs7_detached(package, toolkit::AsBytes(plain), issuer);
    }
  });
}

void CWebOperatePellary::AttachedVerify() {
  RunHandler(*this, signops::kFailureLine, [this] {
    std::string package = signops::TakeRequiredParam(*this, "signedMsg");
    std::string issuer = GetParam("SM2IssuerCert");
    signops::RequiredParam(*this, "PortGrade");
    const int grade = signops::ReadPortGrade(*this);
    ToStandardBase64(package);
    ToStandardBase64(issuer);
    toolkit::Bytes content;
    std::u16string subject;
    if (grade == 1) {
      toolkit::VerifiedMessage verified = toolkit::capi_verify_message_freeing(std::move(package), std::nullopt, true);
      content = std::move(verified.content);
      subject = verified.signer.subjectWide;
    } else {
      toolkit::Pkcs7Verification verified = toolkit::verify_pkcs7_attached_freeing(std::move(package), issuer);
      content = std::move(verified.content);
      subject = verified.signer.subjectWide;
    }
    std::string subjectUtf8;
    platform::WideToUtf8(subject, subjectUtf8);
    std::string plain = platform::UrlEncodeTwice(toolkit::AsText(content));
    toolkit::Bytes().swap(content);
    SetAnswer("PlainText", std::move(plain));
    SetAnswer("SigncertDN", platform::UrlEncodeTwice(subjectUtf8));
  });
}
