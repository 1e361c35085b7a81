// Digital envelopes through CryptoAPI's message functions.
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <vector>

#include "capi/capi_message_errors.h"
#include "corvane/failure.h"
#include "pkcs7/pkcs7_input.h"
#include "platform/last_error.h"
#include "platform/ossl_ptr.h"
#include "toolkit/base64.h"
#include "toolkit/cert_context_ptr.h"
#include "toolkit/envelope.h"

namespace toolkit {
namespace {

using corvane::ErrorCode;
using corvane::Fail;

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// The current user's "MY" store and the contexts the opening hands back.
class Opening {
 public:
  Opening() {
    store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, kEncoding, 0, CERT_SYSTEM_STORE_CURRENT_USER, u"MY");
    if (store_ == nullptr) Fail(ErrorCode::kPersonalStoreNotOpened, "personal store not opened");
    para_.cbSize = sizeof para_;
    para_.dwMsgAndCertEncodingType = kEncoding;
    para_.cCertStore = 1;
    para_.rghCertStore = &store_;
  }
  ~Opening() {
    recipient.reset();
    signer.reset();
    CertCloseStore(store_, CERT_CLOSE_STORE_CHECK_FLAG);
  }
  Opening(const Opening&) = delete;
  Opening& operator=(const Opening&) = delete;
  CRYPT_DECRYPT_MESSAGE_PARA* para() { return &para_; }

  CertContextPtr recipient;
  CertContextPtr signer;

 private:
  HCERTSTORE store_ = nullptr;
  CRYPT_DECRYPT_MESSAGE_PARA para_{};
};

// Receives a context that CryptoAPI hands out through a pointer.
class ContextOut {
 public:
  explicit ContextOut(CertContextPtr& owner) : owner_(owner) {}
  ~ContextOut() { owner_.reset(raw_); }
  ContextOut(const ContextOut&) = delete;
  ContextOut& operator=(const ContextOut&) = delete;
  PCCERT_CONTEXT* operator&() { return &raw_; }

 private:
  CertContextPtr& owner_;
  PCCERT_CONTEXT raw_ = nullptr;
};

// A recipient certificate whose key usage leaves out key encipherment names
// no key that may open an envelope (a signing-only certificate of a
// dual-certificate pair): refused before anything is made. A certificate
// without the extension may serve any use.
void RequireKeyEncipherment(PCCERT_CONTEXT recipient) {
  const unsigned char* p = recipient->pbCertEncoded;
  ossl::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(recipient->cbCertEncoded)));
  if (!cert) Fail(ErrorCode::kMessageUndecodable, "recipient certificate undecodable");
  if ((X509_get_extension_flags(cert.get()) & EXFLAG_KUSAGE) != 0 &&
      (X509_get_key_usage(cert.get()) & KU_KEY_ENCIPHERMENT) == 0) {
    Fail(ErrorCode::kNoPrivateKey, "the recipient certificate has no key for key exchange");
  }
}

}  // namespace

std::string capi_encrypt_envelope(PCCERT_CONTEXT recipient, ByteView data, const std::string& algorithmOid) {
  if (recipient == nullptr || data.size() > UINT32_MAX) Fail(ErrorCode::kMissingInput, "no recipient");
  RequireKeyEncipherment(recipient);
  CRYPT_ENCRYPT_MESSAGE_PARA para{};
  para.cbSize = sizeof para;
  para.dwMsgEncodingType = kEncoding;
  para.ContentEncryptionAlgorithm.pszObjId = const_cast<char*>(algorithmOid.c_str());
  PCCERT_CONTEXT recipients[] = {recipient};
  // A non-null pointer also for empty content: an envelope of nothing.
  static const BYTE kNothing = 0;
  const BYTE* bytes = data.empty() ? &kNothing : data.data();
  DWORD size = 0;
  if (!CryptEncryptMessage(&para, 1, recipients, bytes, static_cast<DWORD>(data.size()), nullptr, &size)) {
    FailMessage(ErrorCode::kEnvelopeNotMade, "envelope not made");
  }
  Bytes envelope(static_cast<size_t>(size) + 1);
  if (!CryptEncryptMessage(&para, 1, recipients, bytes, static_cast<DWORD>(data.size()), envelope.data(), &size)) {
    FailMessage(ErrorCode::kEnvelopeNotMade, "envelope not made");
  }
  envelope.resize(size);
  try {
    return base64_encode_wrapped(envelope, false);
  } catch (const corvane::Failure&) {
    Fail(ErrorCode::kBase64Encode, "Base64 encoding failed");
  }
}

OpenedEnvelope capi_decrypt_envelope(std::string_view envelopeText) {
  if (envelopeText.data() == nullptr) Fail(ErrorCode::kMissingInput, "no envelope");
  const Bytes blob = DecodeBase64Text(envelopeText);
  Opening opening;
  DWORD size = 0;
  if (!CryptDecryptMessage(opening.para(), blob.data(), static_cast<DWORD>(blob.size()), nullptr, &size,
                           nullptr)) {
    FailMessage(ErrorCode::kEnvelopeNotOpened, "envelope not opened");
  }
  OpenedEnvelope out;
  out.content.resize(static_cast<size_t>(size) + 1);
  {
    ContextOut recipient(opening.recipient);
    if (!CryptDecryptMessage(opening.para(), blob.data(), static_cast<DWORD>(blob.size()), out.content.data(),
                             &size, &recipient)) {
      FailMessage(ErrorCode::kEnvelopeNotOpened, "envelope not opened");
    }
  }
  out.content.resize(size);
  out.recipient = cert_info_fill(opening.recipient.get());
  return out;
}

OpenedEnvelope capi_decrypt_and_verify(std::string_view messageText) {
  if (messageText.data() == nullptr) Fail(ErrorCode::kMissingInput, "no envelope");
  const Bytes blob = DecodeBase64Text(messageText);
  Opening opening;
  CRYPT_VERIFY_MESSAGE_PARA verify{};
  verify.cbSize = sizeof verify;
  verify.dwMsgAndCertEncodingType = kEncoding;
  DWORD size = 0;
  if (!CryptDecryptAndVerifyMessageSignature(opening.para(), &verify, 0, blob.data(),
                                             static_cast<DWORD>(blob.size()), nullptr, &size, nullptr, nullptr)) {
    FailMessage(ErrorCode::kEnvelopeNotOpened, "envelope not opened");
  }
  OpenedEnvelope out;
  out.content.resize(static_cast<size_t>(size) + 1);
  {
    ContextOut recipient(opening.recipient);
    ContextOut signer(opening.signer);
    if (!CryptDecryptAndVerifyMessageSignature(opening.para(), &verify, 0, blob.data(),
                                               static_cast<DWORD>(blob.size()), out.content.data(), &size,
                                               &recipient, &signer)) {
      FailMessage(ErrorCode::kEnvelopeNotOpened, "envelope not opened");
    }
  }
  out.content.resize(size);
  if (!opening.signer) Fail(ErrorCode::kEnvelopeNotOpened, "no signer certificate");
  check_cert_chain(opening.signer.get(), kChainMaskAll);
  out.signer = cert_info_fill(opening.signer.get());
  out.recipient = cert_info_fill(opening.recipient.get());
  return out;
}

}  // namespace toolkit
