// Signed messages made and checked by CryptoAPI's message functions.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "capi/capi_message_errors.h"
#include "capi/message_buffer.h"
#include "corvane/failure.h"
#include "pkcs7/pkcs7_input.h"
#include "toolkit/capi_sign.h"
#include "toolkit/cert_context_ptr.h"

namespace toolkit {
namespace {

using corvane::ErrorCode;
using corvane::Fail;

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
// Room beyond the content and the certificate for the rest of a SignedData.
constexpr std::uint64_t kPackageRoom = 8192;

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
  const std::uint64_t guess = (detached ? 0 : data.size()) + signer->cbCertEncoded + kPackageRoom;
  Bytes message;
  if (!FillMessageBuffer(guess, [&](BYTE* out, DWORD* size) {
        return CryptSignMessage(&para, isDetached, 1, blocks, sizes, out, size);
      }, message)) {
    FailMessage(ErrorCode::kMessageSignFailed, "message not signed");
  }
  return message;
}

namespace {

VerifiedMessage VerifyPackage(const Bytes& blob, std::optional<ByteView> detachedContent, bool attached) {
  CRYPT_VERIFY_MESSAGE_PARA para{};
  para.cbSize = sizeof para;
  para.dwMsgAndCertEncodingType = kEncoding;
  PCCERT_CONTEXT signerCert = nullptr;
  VerifiedMessage out;
  if (attached) {
    // The content lies inside the package: never longer than it.
    if (!FillMessageBuffer(blob.size(), [&](BYTE* content, DWORD* size) {
          if (signerCert != nullptr) CertFreeCertificateContext(signerCert);
          signerCert = nullptr;
          return CryptVerifyMessageSignature(&para, 0, blob.data(), static_cast<DWORD>(blob.size()), content, size,
                                             &signerCert);
        }, out.content)) {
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
  out.signer = cert_info_fill(cert.get());
  return out;
}

}  // namespace

VerifiedMessage capi_verify_message(std::string_view packageText, std::optional<ByteView> detachedContent,
                                    bool attached) {
  if (packageText.data() == nullptr) Fail(ErrorCode::kMissingInput, "no package");
  return VerifyPackage(DecodePackageText(packageText), detachedContent, attached);
}

VerifiedMessage capi_verify_message_freeing(std::string&& packageText, std::optional<ByteView> detachedContent,
                                    bool attached) {
  std::string text = std::move(packageText);
  Bytes blob = DecodePackageText(text);
  std::string().swap(text);
  return VerifyPackage(blob, detachedContent, attached);
}

}  // namespace toolkit
