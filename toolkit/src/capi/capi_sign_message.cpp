// Signed messages made and checked by CryptoAPI's message functions.
#include <cstdint>
#include <vector>

#include "capi/capi_message_errors.h"
#include "corvane/failure.h"
#include "pkcs7/pkcs7_input.h"
#include "toolkit/capi_sign.h"
#include "toolkit/cert_context_ptr.h"

namespace toolkit {
namespace {

using corvane::ErrorCode;
using corvane::Fail;

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

}  // namespace

Bytes capi_sign_message(PCCERT_CONTEXT signer, ByteView data, bool detached, const std::string& hashOid) {
  if (signer == nullptr || data.size() > INT32_MAX) Fail(ErrorCode::kMissingInput, "no signer");
  CRYPT_SIGN_MESSAGE_PARA para{};
  para.cbSize = sizeof para;
  para.dwMsgEncodingType = kEncoding;
  para.pSigningCert = signer;
  para.HashAlgorithm.pszObjId = const_cast<char*>(hashOid.c_str());
  para.cMsgCert = 1;
  para.rgpMsgCert = &signer;
  const BYTE* blocks[] = {data.data()};
  DWORD sizes[] = {static_cast<DWORD>(data.size())};
  const BOOL isDetached = detached ? TRUE : FALSE;
  DWORD size = 0;
  if (!CryptSignMessage(&para, isDetached, 1, blocks, sizes, nullptr, &size)) {
    FailMessage(ErrorCode::kMessageSignFailed, "message not signed");
  }
  Bytes message(static_cast<size_t>(size) + 1);
  if (!CryptSignMessage(&para, isDetached, 1, blocks, sizes, message.data(), &size)) {
    FailMessage(ErrorCode::kMessageSignFailed, "message not signed");
  }
  message.resize(size);
  return message;
}

VerifiedMessage capi_verify_message(std::string_view packageText, std::optional<ByteView> detachedContent,
                                    bool attached) {
  if (packageText.data() == nullptr) Fail(ErrorCode::kMissingInput, "no package");
  const Bytes blob = DecodePackageText(packageText);
  CRYPT_VERIFY_MESSAGE_PARA para{};
  para.cbSize = sizeof para;
  para.dwMsgAndCertEncodingType = kEncoding;
  PCCERT_CONTEXT signerCert = nullptr;
  DWORD size = 0;
  if (attached) {
    if (!CryptVerifyMessageSignature(&para, 0, blob.data(), static_cast<DWORD>(blob.size()), nullptr, &size,
                                     &signerCert)) {
      FailMessage(ErrorCode::kMessageVerifyFailed, "message not verified");
    }
  } else {
    if (!detachedContent) Fail(ErrorCode::kDetachedDataMissing, "no detached data");
    if (detachedContent->empty()) Fail(ErrorCode::kMissingInput, "empty detached data");
    const BYTE* blocks[] = {detachedContent->data()};
    DWORD sizes[] = {static_cast<DWORD>(detachedContent->size())};
    if (!CryptVerifyDetachedMessageSignature(&para, 0, blob.data(), static_cast<DWORD>(blob.size()), 1, blocks,
                                             sizes, &signerCert)) {
      FailMessage(ErrorCode::kMessageVerifyFailed, "message not verified");
    }
  }
  const CertContextPtr cert(signerCert);
  if (!cert) Fail(ErrorCode::kNoSignerCertificate, "no signer certificate");
  check_cert_chain(cert.get(), kChainMaskAll);
  VerifiedMessage out;
  if (attached) {
    out.content.resize(static_cast<size_t>(size) + 1);
    if (!CryptVerifyMessageSignature(&para, 0, blob.data(), static_cast<DWORD>(blob.size()), out.content.data(),
                                     &size, nullptr)) {
      FailMessage(ErrorCode::kMessageVerifyFailed, "message not verified");
    }
    out.content.resize(size);
  }
  out.signer = cert_info_fill(cert.get());
  return out;
}

}  // namespace toolkit
