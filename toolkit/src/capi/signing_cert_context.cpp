// The signing context's release and the raw signature check with its
// certificate.
#include "toolkit/signing_cert_context.h"

#include "corvane/failure.h"
#include "toolkit/base64.h"
#include "toolkit/cert_info.h"
#include "toolkit/pkcs7_parse.h"

namespace toolkit {

void SigningCertContext::Release() {
  certificate.reset();
  store.reset();
  provider.reset();
}

void capi_verify_with_cert(const SigningCertContext& context, std::string_view signatureText, ByteView data,
                           std::string_view digestOid) {
  using corvane::ErrorCode;
  if (!context.certificate || signatureText.empty() || data.empty()) {
    corvane::Fail(ErrorCode::kMissingInput, "no certificate, signature or data");
  }
  const Bytes signature = DecodeBase64(signatureText);
  if (signature.empty()) corvane::Fail(ErrorCode::kBase64Decode, "the signature is not Base64");
  check_cert_chain(context.certificate.get(), kChainMaskAll);
  capi_verify_raw_rsa(data, context.certificate.get(), digestOid, signature);
}

}  // namespace toolkit
