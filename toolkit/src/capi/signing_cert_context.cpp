// The signing context's release and the raw signature check with its
// certificate.
#include "toolkit/signing_cert_context.h"

#include <vector>

#include "toolkit/base64.h"
#include "toolkit/cert_info.h"
#include "toolkit/pkcs7_parse.h"

namespace toolkit {

void SigningCertContext::Release() {
  if (certificate != nullptr) CertFreeCertificateContext(certificate);
  certificate = nullptr;
  if (store != nullptr) CertCloseStore(store, CERT_CLOSE_STORE_CHECK_FLAG);
  store = nullptr;
  if (provider != 0) CryptReleaseContext(provider, 0);
  provider = 0;
}

int capi_verify_with_cert(const SigningCertContext& context, const char* signatureText, int signatureTextLength,
                          const void* data, int dataLength, const char* digestOid) {
  if (context.certificate == nullptr || signatureText == nullptr || signatureTextLength <= 0 || data == nullptr ||
      dataLength <= 0) {
    return -20001;
  }
  int bound = 0;
  if (base64_decode_buffer(signatureText, signatureTextLength, nullptr, &bound) != 0) return -20002;
  std::vector<unsigned char> signature(static_cast<size_t>(bound) + 1, 0);
  int size = 0;
  if (base64_decode_buffer(signatureText, signatureTextLength, signature.data(), &size) != 0 || size <= 0) {
    return -20002;
  }
  if (int chain = check_cert_chain(context.certificate, kChainMaskAll); chain != 0) return chain;
  return capi_verify_raw_rsa(data, dataLength, context.certificate, digestOid, signature.data(), size);
}

}  // namespace toolkit
