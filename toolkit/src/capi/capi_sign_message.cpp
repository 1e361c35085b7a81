// Signed messages made and checked by CryptoAPI's message functions.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "capi/capi_message_errors.h"
#include "capi/message_buffer.h"
#include "corvane/failure.h"
#include "pkcs7/pkcs7_definite_form.h"
#include "pkcs7/pkcs7_input.h"
#include "platform/win_errors.h"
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

namespace {

// One signing call of CryptoAPI's message function, with the buffer size it
// is given and the room it guesses for the package.
class MessageSigning {
 public:
  MessageSigning(PCCERT_CONTEXT signer, ByteView data, bool detached, const std::string& hashOid)
      : signer_(signer), blocks_{data.data()}, sizes_{static_cast<DWORD>(data.size())}, detached_(detached) {
    if (signer == nullptr || data.size() > INT32_MAX) Fail(ErrorCode::kMissingInput, "no signer");
    para_.cbSize = sizeof para_;
    para_.dwMsgEncodingType = kEncoding;
    para_.pSigningCert = signer;
    para_.HashAlgorithm.pszObjId = const_cast<char*>(hashOid.c_str());
    para_.cMsgCert = 1;
    para_.rgpMsgCert = &signer_;
  }
  MessageSigning(const MessageSigning&) = delete;
  MessageSigning& operator=(const MessageSigning&) = delete;

  std::uint64_t Guess() const { return (detached_ ? 0 : sizes_[0]) + signer_->cbCertEncoded + kPackageRoom; }
  BOOL operator()(BYTE* out, DWORD* size) {
    return CryptSignMessage(&para_, detached_ ? TRUE : FALSE, 1, blocks_, sizes_, out, size);
  }

 private:
  PCCERT_CONTEXT signer_;
  CRYPT_SIGN_MESSAGE_PARA para_{};
  const BYTE* blocks_[1];
  DWORD sizes_[1];
  bool detached_;
};

}  // namespace

Bytes capi_sign_message(PCCERT_CONTEXT signer, ByteView data, bool detached, const std::string& hashOid) {
  MessageSigning signing(signer, data, detached, hashOid);
  Bytes message;
  if (!FillMessageBuffer(signing.Guess(), signing, message)) {
    FailMessage(ErrorCode::kMessageSignFailed, "message not signed");
  }
  return message;
}

std::string capi_sign_message_text(PCCERT_CONTEXT signer, ByteView data, bool detached, const std::string& hashOid) {
  MessageSigning signing(signer, data, detached, hashOid);
  std::string text;
  if (!FillMessageText(signing.Guess(), signing, true, text)) {
    FailMessage(ErrorCode::kMessageSignFailed, "message not signed");
  }
  return text;
}

namespace {

// CryptoAPI reads the package in the form the toolkit's own verifiers read
// (pkcs7_definite_form.h); one that form refuses is one CryptoAPI could not
// decode, and fails as CryptoAPI's decoding does.
void ToDefiniteForm(Bytes& blob) {
  if (!Pkcs7DefiniteForm(blob)) Fail(ErrorCode::kMessageUndecodable, "package not readable as BER", CRYPT_E_OSS_ERROR);
}

VerifiedMessage VerifyPackage(Bytes blob, std::optional<ByteView> detachedContent, bool attached) {
  CRYPT_VERIFY_MESSAGE_PARA para{};
  para.cbSize = sizeof para;
  para.dwMsgAndCertEncodingType = kEncoding;
  PCCERT_CONTEXT signerCert = nullptr;
  VerifiedMessage out;
  if (attached) {
    // The content lies inside the package, never longer than it: the call
    // decodes the package first and then writes the content over it.
    ToDefiniteForm(blob);
    if (blob.size() > UINT32_MAX) Fail(ErrorCode::kMessageUndecodable, "package too large");
    DWORD size = static_cast<DWORD>(blob.size());
    if (!CryptVerifyMessageSignature(&para, 0, blob.data(), size, blob.data(), &size, &signerCert)) {
      FailMessage(ErrorCode::kMessageVerifyFailed, "message not verified");
    }
    blob.resize(size);
    out.content = std::move(blob);
  } else {
    if (!detachedContent) Fail(ErrorCode::kDetachedDataMissing, "no detached data");
    if (detachedContent->empty()) Fail(ErrorCode::kMissingInput, "empty detached data");
    ToDefiniteForm(blob);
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
  return VerifyPackage(std::move(blob), detachedContent, attached);
}

}  // namespace toolkit
