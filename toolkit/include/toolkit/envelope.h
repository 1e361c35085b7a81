// PKCS#7 digital envelopes made and opened by CryptoAPI's message functions.
//
// capi_encrypt_envelope: EnvelopedData for the one recipient with the
//   content-encryption algorithm of the OID text (empty parameters), handed
//   out as standard Base64 without line breaks. Empty data makes an envelope
//   of empty content. A recipient whose key usage leaves out key
//   encipherment fails with kNoPrivateKey, one whose key is not RSA with
//   kBadAlgorithm: no envelope its holder cannot open.
// capi_decrypt_envelope: opens Base64 EnvelopedData with a key of the current
//   user's "MY" store; the content and the recipient's texts come out.
// capi_decrypt_and_verify: opens Base64 EnvelopedData holding an attached
//   SignedData, verifies the signature and the signer's chain (mask 15); the
//   content, the signer's and the recipient's texts come out.
// Failures (corvane::Failure): kMissingInput, kBase64Decode, kBase64Encode,
// kPersonalStoreNotOpened, mapped CryptoAPI errors kNoPrivateKey,
// kMessageUndecodable, kBadSignature, kBadAlgorithm, kEnvelopeNotMade,
// kEnvelopeNotOpened, and the chain codes of cert_info.h.
#pragma once

#include <string>
#include <string_view>

#include "platform/capi/capi.h"
#include "toolkit/bytes.h"
#include "toolkit/cert_info.h"

namespace toolkit {

struct OpenedEnvelope {
  Bytes content;
  CertInfoText signer;  // capi_decrypt_and_verify only
  CertInfoText recipient;
};

std::string capi_encrypt_envelope(PCCERT_CONTEXT recipient, ByteView data, const std::string& algorithmOid);
OpenedEnvelope capi_decrypt_envelope(std::string_view envelopeText);
OpenedEnvelope capi_decrypt_and_verify(std::string_view messageText);
// The same, each freeing the input it is given as soon as it is no longer
// needed: the data once the envelope is made, the text once it is decoded.
std::string capi_encrypt_envelope_freeing(PCCERT_CONTEXT recipient, std::string&& data, const std::string& algorithmOid);
std::string capi_encrypt_envelope_freeing(PCCERT_CONTEXT recipient, Bytes&& data, const std::string& algorithmOid);
OpenedEnvelope capi_decrypt_envelope_freeing(std::string&& envelopeText);
OpenedEnvelope capi_decrypt_and_verify_freeing(std::string&& messageText);

}  // namespace toolkit
