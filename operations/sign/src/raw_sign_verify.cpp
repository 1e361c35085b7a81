// "/PelRawSign" and "/PelRawVerify": a bare PKCS#1 signature of
// "PlainText", without any PKCS#7 wrapping, with a listed certificate.
// Raw signing signs the text in GBK (code page 936) where it converts, raw
// verification checks the UTF-8 bytes as received.
#include <optional>
#include <string>

#include "operations_sign/web_operate_pellary.h"
#include "platform/code_page_text.h"
#include "platform/leading_number.h"
#include "service/process_switches.h"
#include "sign_conventions.h"
#include "signing_context.h"
#include "toolkit/base64.h"
#include "toolkit/signing_cert_context.h"

namespace {

using signops::ErrorCode;
using signops::Fail;

}  // namespace

void CWebOperatePellary::RawSign() {
  std::string signedData;
  try {
    std::string plain = signops::TakeRequiredParam(*this, "PlainText");
    const std::string index = signops::RequiredParam(*this, "CertIndex");
    const std::string digest = signops::DigestOidOf(signops::RequiredParam(*this, "DigestArithmetic"));
    const std::int64_t position = platform::LeadingNumber(index);
    if (position < 0) Fail(ErrorCode::kBadSwitchValue, "negative CertIndex");
    std::string gbk;
    if (platform::Utf8ToGbk(plain, gbk)) plain = std::move(gbk);  // unconvertible text is signed as received

    toolkit::SigningCertContext context;  // digest left out: the store opens with the Enhanced provider
    context.listIndex = position;
    signops::OpenListedCertificate(context);
    const toolkit::Bytes signature = signops::SignHashWithCapi(context.certificate.get(), digest, plain);
    context.Release();
    signedData = toolkit::EncodeUrlSafeBase64(signature);
  } catch (const corvane::Failure& failure) {
    AnswerFailure(*this, failure.code(), failure.what(), signops::kFailureLine);
    SetAnswer("signedData", "");
    return;
  } catch (const std::bad_alloc&) {
    AnswerFailure(*this, ErrorCode::kNoMemory, "out of memory", signops::kFailureLine);
    SetAnswer("signedData", "");
    return;
  }
  ReleaseListedCertificates();
  SetAnswer("signedData", signedData);
  SetAnswer("errorCode", "0");
}

void CWebOperatePellary::RawVerify() {
  RunHandler(*this, signops::kFailureLine, [this] {
    const std::string plain = TakeParam("PlainText");
    const std::string digest = signops::DigestOidOf(GetParam("DigestArithmetic"));
    std::string signature = GetParam("signedMsg");
    const std::int64_t position = platform::LeadingNumber(GetParam("CertIndex"));  // absent: the first certificate
    if (plain.empty() || digest.empty() || signature.empty()) {
      Fail(ErrorCode::kMissingInput, "a required parameter is empty");
    }
    if (position < 0) Fail(ErrorCode::kBadSwitchValue, "negative CertIndex");
    toolkit::ReplaceChar(signature, '-', '+');
    toolkit::ReplaceChar(signature, '_', '/');

    toolkit::SigningCertContext context;
    context.listIndex = position;
    context.digestOid = digest;
    signops::OpenListedCertificate(context);
    std::optional<corvane::Failure> failure;
    try {
      toolkit::capi_verify_with_cert(context, signature, toolkit::AsBytes(plain), digest);
    } catch (const corvane::Failure& verification) {
      failure = verification;
    }
    context.Release();
    ReleaseListedCertificates();  // whether the signature was good or not
    if (failure) throw *failure;
  });
}
