// "/PelRawSign" and "/PelRawVerify": a bare PKCS#1 signature of
// "PlainText", without any PKCS#7 wrapping, with a listed certificate.
// Raw signing signs the text in GBK (code page 936) where it converts, raw
// verification checks the UTF-8 bytes as received.
#include <string>
#include <vector>

#include "operations_sign/process_switches.h"
#include "operations_sign/web_operate_pellary.h"
#include "service/text_conversions.h"
#include "sign_conventions.h"
#include "signing_context.h"
#include "toolkit/base64.h"

namespace {

using signops::Fail;

}  // namespace

void CWebOperatePellary::RawSign() {
  std::string signedData;
  try {
    std::string plain = signops::RequiredParam(*this, "PlainText");
    const std::string index = signops::RequiredParam(*this, "CertIndex");
    const std::string digest = signops::DigestOidOf(signops::RequiredParam(*this, "DigestArithmetic"));
    const std::int64_t position = signops::LeadingNumber(index);
    if (position < 0) Fail(signops::kBadSwitchValue, "negative CertIndex");
    std::string gbk;
    if (Utf8ToGbk(plain, gbk)) plain = gbk;  // unconvertible text is signed as received

    toolkit::SigningCertContext context;  // digest left out: the store opens with the Enhanced provider
    context.listIndex = position;
    signops::OpenListedCertificate(context);
    const std::vector<std::uint8_t> signature = signops::SignHashWithCapi(context.certificate, digest, plain);
    context.Release();
    signedData = signops::EncodeUrlSafeBase64(signature.data(), signature.size());
  } catch (const signops::HandlerFailure& failure) {
    signops::AnswerFailure(*this, failure.code(), failure.what());
    SetAnswer("signedData", "");
    return;
  } catch (const std::bad_alloc&) {
    signops::AnswerFailure(*this, signops::kNoMemory, "out of memory");
    SetAnswer("signedData", "");
    return;
  }
  ReleaseListedCertificates();
  SetAnswer("signedData", signedData);
  SetAnswer("errorCode", "0");
}

void CWebOperatePellary::RawVerify() {
  signops::RunHandler(*this, [this] {
    const std::string plain = GetParam("PlainText");
    const std::string digest = signops::DigestOidOf(GetParam("DigestArithmetic"));
    std::string signature = GetParam("signedMsg");
    const std::int64_t position = signops::LeadingNumber(GetParam("CertIndex"));  // absent: the first certificate
    if (plain.empty() || digest.empty() || signature.empty()) {
      Fail(signops::kMissingParameter, "a required parameter is empty");
    }
    if (position < 0) Fail(signops::kBadSwitchValue, "negative CertIndex");
    toolkit::ReplaceChar(signature.data(), static_cast<int>(signature.size()), '-', '+');
    toolkit::ReplaceChar(signature.data(), static_cast<int>(signature.size()), '_', '/');

    toolkit::SigningCertContext context;
    context.listIndex = position;
    context.digestOid = digest;
    signops::OpenListedCertificate(context);
    const int rc = toolkit::capi_verify_with_cert(context, signature.data(), static_cast<int>(signature.size()),
                                                  plain.data(), static_cast<int>(plain.size()), digest.c_str());
    context.Release();
    ReleaseListedCertificates();  // whether the signature was good or not
    if (rc != 0) Fail(rc, "verification failed");
  });
}
