// "/PelDetachedVerify" and "/PelAttachedVerify": a PKCS#7 SignedData (URL-safe
// or standard Base64, plain or gzip) checked by CryptoAPI's message
// verification ("PortGrade" 1) or by our own verifier ("PortGrade" 2, RSA and
// SM2, with an SM2 signer's issuer certificate when the page gives one).
// Neither touches the certificate list.
#include <cstdlib>
#include <string>

#include "operations_sign/web_operate_pellary.h"
#include "service/text_conversions.h"
#include "sign_conventions.h"
#include "toolkit/base64.h"
#include "toolkit/capi_sign.h"
#include "toolkit/pkcs7_verify.h"

namespace {

using signops::Fail;

void ToStandardBase64(std::string& text) {
  toolkit::ReplaceChar(text.data(), static_cast<int>(text.size()), '-', '+');
  toolkit::ReplaceChar(text.data(), static_cast<int>(text.size()), '_', '/');
}

// The signer record, freed at the end of the scope.
struct Signer {
  ~Signer() { toolkit::cert_info_free(&record); }
  toolkit::CertInfoText record{};
};

}  // namespace

void CWebOperatePellary::DetachedVerify() {
  signops::RunHandler(*this, [this] {
    std::string package = GetParam("signedMsg");
    const std::string plain = GetParam("PlainText");
    std::string issuer = GetParam("SM2IssuerCert");
    if (plain.empty() || package.empty() || GetParam("PortGrade").empty()) {
      Fail(signops::kMissingParameter, "a required parameter is empty");
    }
    const int grade = signops::ReadPortGrade(*this);
    ToStandardBase64(package);
    ToStandardBase64(issuer);
    Signer signer;
    int rc = 0;
    if (grade == 1) {
      char* content = const_cast<char*>(plain.data());
      int contentLength = static_cast<int>(plain.size());
      rc = toolkit::capi_verify_message(package.data(), static_cast<int>(package.size()), &content, &contentLength,
                                        &signer.record, 0, nullptr);
    } else {
      int code = 0;
      rc = toolkit::verify_pkcs7_detached(package.data(), static_cast<int>(package.size()), plain.data(),
                                          static_cast<int>(plain.size()), issuer.empty() ? nullptr : issuer.data(),
                                          static_cast<int>(issuer.size()), &signer.record, &code);
    }
    if (rc != 0) Fail(rc, "verification failed");
  });
}

void CWebOperatePellary::AttachedVerify() {
  signops::RunHandler(*this, [this] {
    std::string package = signops::RequiredParam(*this, "signedMsg");
    std::string issuer = GetParam("SM2IssuerCert");
    signops::RequiredParam(*this, "PortGrade");
    const int grade = signops::ReadPortGrade(*this);
    ToStandardBase64(package);
    ToStandardBase64(issuer);
    Signer signer;
    char* content = nullptr;
    int contentLength = 0;
    int rc = 0;
    if (grade == 1) {
      rc = toolkit::capi_verify_message(package.data(), static_cast<int>(package.size()), &content, &contentLength,
                                        &signer.record, 1, nullptr);
    } else {
      int code = 0;
      rc = toolkit::verify_pkcs7_attached(package.data(), static_cast<int>(package.size()), &content, &contentLength,
                                          issuer.empty() ? nullptr : issuer.data(), static_cast<int>(issuer.size()),
                                          &signer.record, &code);
    }
    std::string text;
    const bool haveContent = content != nullptr;
    if (haveContent) text.assign(content, static_cast<size_t>(contentLength > 0 ? contentLength : 0));
    std::free(content);
    if (rc != 0) Fail(rc, "verification failed");
    if (haveContent) {
      std::string subject;
      if (signer.record.subjectWide != nullptr) WideToUtf8(std::u16string(signer.record.subjectWide), subject);
      SetAnswer("PlainText", UrlEncodeTwice(text));
      SetAnswer("SigncertDN", UrlEncodeTwice(subject));
    }
  });
}
