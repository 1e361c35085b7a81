// Digital envelopes through CryptoAPI's message functions.
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "capi/capi_message_errors.h"
#include "capi/message_buffer.h"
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
  Opening()
      : store_(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, kEncoding, 0, CERT_SYSTEM_STORE_CURRENT_USER, u"MY")) {
    if (!store_) Fail(ErrorCode::kPersonalStoreNotOpened, "personal store not opened");
    stores_[0] = store_.get();
    para_.cbSize = sizeof para_;
    para_.dwMsgAndCertEncodingType = kEncoding;
    para_.cCertStore = 1;
    para_.rghCertStore = stores_;
  }
  Opening(const Opening&) = delete;
  Opening& operator=(const Opening&) = delete;
  CRYPT_DECRYPT_MESSAGE_PARA* para() { return &para_; }

 private:
  // Declared first, so closed last: after the recipient, then the signer.
  platform::CheckedStoreHandle store_;

 public:
  CertContextPtr signer;
  CertContextPtr recipient;

 private:
  HCERTSTORE stores_[1] = {};
  CRYPT_DECRYPT_MESSAGE_PARA para_{};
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

namespace {

// Room beyond the content for the rest of an EnvelopedData: the recipient's
// issuer, serial and encrypted key, the algorithm and the padding.
constexpr std::uint64_t kEnvelopeRoom = 16384;

// One call of CryptoAPI's envelope function for the one recipient, with the
// room it guesses for the envelope.
class Enveloping {
 public:
  Enveloping(PCCERT_CONTEXT recipient, ByteView data, const std::string& algorithmOid)
      : recipients_{recipient}, data_(data) {
    if (recipient == nullptr || data.size() > UINT32_MAX) Fail(ErrorCode::kMissingInput, "no recipient");
    RequireKeyEncipherment(recipient);
    para_.cbSize = sizeof para_;
    para_.dwMsgEncodingType = kEncoding;
    para_.ContentEncryptionAlgorithm.pszObjId = const_cast<char*>(algorithmOid.c_str());
  }
  Enveloping(const Enveloping&) = delete;
  Enveloping& operator=(const Enveloping&) = delete;

  std::uint64_t Guess() const { return data_.size() + kEnvelopeRoom; }
  BOOL operator()(BYTE* out, DWORD* size) {
    // A non-null pointer also for empty content: an envelope of nothing.
    static const BYTE kNothing = 0;
    const BYTE* bytes = data_.empty() ? &kNothing : data_.data();
    return CryptEncryptMessage(&para_, 1, recipients_, bytes, static_cast<DWORD>(data_.size()), out, size);
  }

 private:
  CRYPT_ENCRYPT_MESSAGE_PARA para_{};
  PCCERT_CONTEXT recipients_[1];
  ByteView data_;
};

Bytes MakeEnvelope(PCCERT_CONTEXT recipient, ByteView data, const std::string& algorithmOid) {
  Enveloping enveloping(recipient, data, algorithmOid);
  Bytes envelope;
  if (!FillMessageBuffer(enveloping.Guess(), enveloping, envelope)) {
    FailMessage(ErrorCode::kEnvelopeNotMade, "envelope not made");
  }
  return envelope;
}

// The same as its standard Base64 text: the envelope is written into the
// tail of the text's own buffer and encoded there.
std::string MakeEnvelopeText(PCCERT_CONTEXT recipient, ByteView data, const std::string& algorithmOid) {
  Enveloping enveloping(recipient, data, algorithmOid);
  std::string text;
  if (!FillMessageText(enveloping.Guess(), enveloping, false, text)) {
    FailMessage(ErrorCode::kEnvelopeNotMade, "envelope not made");
  }
  return text;
}

std::string EnvelopeText(const Bytes& envelope) {
  try {
    return EncodeBase64(envelope, false);
  } catch (const corvane::Failure&) {
    Fail(ErrorCode::kBase64Encode, "Base64 encoding failed");
  }
}

// A blob of at least the envelope's size: the content is never longer.
OpenedEnvelope Decrypt(const Bytes& blob) {
  Opening opening;
  OpenedEnvelope out;
  if (!FillMessageBuffer(blob.size(), [&](BYTE* content, DWORD* size) {
        return CryptDecryptMessage(opening.para(), blob.data(), static_cast<DWORD>(blob.size()), content, size,
                                   opening.recipient.out());
      }, out.content)) {
    FailMessage(ErrorCode::kEnvelopeNotOpened, "envelope not opened");
  }
  out.recipient = cert_info_fill(opening.recipient.get());
  return out;
}

OpenedEnvelope DecryptAndVerify(const Bytes& blob) {
  Opening opening;
  CRYPT_VERIFY_MESSAGE_PARA verify{};
  verify.cbSize = sizeof verify;
  verify.dwMsgAndCertEncodingType = kEncoding;
  OpenedEnvelope out;
  if (!FillMessageBuffer(blob.size(), [&](BYTE* content, DWORD* size) {
        return CryptDecryptAndVerifyMessageSignature(opening.para(), &verify, 0, blob.data(),
                                                     static_cast<DWORD>(blob.size()), content, size,
                                                     opening.recipient.out(), opening.signer.out());
      }, out.content)) {
    FailMessage(ErrorCode::kEnvelopeNotOpened, "envelope not opened");
  }
  if (!opening.signer) Fail(ErrorCode::kEnvelopeNotOpened, "no signer certificate");
  check_cert_chain(opening.signer.get(), kChainMaskAll);
  out.signer = cert_info_fill(opening.signer.get());
  out.recipient = cert_info_fill(opening.recipient.get());
  return out;
}

// The blob of Base64 text the caller gave up, freed once decoded.
Bytes DecodeOwnedText(std::string&& text) {
  std::string owned = std::move(text);
  Bytes blob = DecodeBase64Text(owned);
  std::string().swap(owned);
  return blob;
}

}  // namespace

std::string capi_encrypt_envelope(PCCERT_CONTEXT recipient, ByteView data, const std::string& algorithmOid) {
  return MakeEnvelopeText(recipient, data, algorithmOid);
}

std::string capi_encrypt_envelope_freeing(PCCERT_CONTEXT recipient, std::string&& data, const std::string& algorithmOid) {
  std::string owned = std::move(data);
  return MakeEnvelopeText(recipient, AsBytes(owned), algorithmOid);
}

std::string capi_encrypt_envelope_freeing(PCCERT_CONTEXT recipient, Bytes&& data, const std::string& algorithmOid) {
  // Data made for the envelope (a package) is freed before the text is made,
  // which then takes its place.
  Bytes owned = std::move(data);
  const Bytes envelope = MakeEnvelope(recipient, owned, algorithmOid);
  Bytes().swap(owned);
  return EnvelopeText(envelope);
}

OpenedEnvelope capi_decrypt_envelope(std::string_view envelopeText) {
  if (envelopeText.data() == nullptr) Fail(ErrorCode::kMissingInput, "no envelope");
  return Decrypt(DecodeBase64Text(envelopeText));
}

OpenedEnvelope capi_decrypt_envelope_freeing(std::string&& envelopeText) {
  return Decrypt(DecodeOwnedText(std::move(envelopeText)));
}

OpenedEnvelope capi_decrypt_and_verify(std::string_view messageText) {
  if (messageText.data() == nullptr) Fail(ErrorCode::kMissingInput, "no envelope");
  return DecryptAndVerify(DecodeBase64Text(messageText));
}

OpenedEnvelope capi_decrypt_and_verify_freeing(std::string&& messageText) {
  return DecryptAndVerify(DecodeOwnedText(std::move(messageText)));
}

}  // namespace toolkit
