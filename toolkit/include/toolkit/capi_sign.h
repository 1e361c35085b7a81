// Signing and verification through CryptoAPI's message functions (RSA keys of
// the Windows stores) and hash signing with a certificate's key in its CSP.
//
// capi_sign_message: a PKCS#7 signed message (detached or attached) with the
//   one hash algorithm OID (empty parameters), the signer's certificate and
//   no attributes. capi_sign_message_text: the same package as its URL-safe
//   Base64 text (no line breaks), written into that text's own buffer.
// capi_verify_message: Base64 (plain or gzip) package. Attached: the content
//   comes out. Detached: `detachedContent` is the signed data (nothing:
//   kDetachedDataMissing; empty: kMissingInput). Then the signer's chain
//   (mask 15) and the signer's texts.
// capi_sign_hash / capi_sign_given_hash: the CSP's 64-byte SM2 signature (two
//   little-endian halves) handed out as r || s big-endian; capi_sign_given_hash
//   signs SM3(Z || file) of the certificate's key, set as the hash value. A CSP
//   signature of another length is refused.
// Failures (corvane::Failure, with the system error of the failed CryptoAPI
// call where there is one): message errors CRYPT_E_NO_KEY_PROPERTY
// kNoPrivateKey, CRYPT_E_OSS_ERROR kMessageUndecodable, NTE_BAD_SIGNATURE
// kBadSignature, NTE_BAD_ALGID kBadAlgorithm, others kMessageSignFailed or
// kMessageVerifyFailed. CSP signing: kCancelledByUser, kWaitedTooLong, others
// kCspSignFailed. Also kMissingInput, kBase64Decode, kNoSignerCertificate,
// kPrivateKeyNotAcquired, kHashNotCreated, kHashNotFed and the chain codes of
// cert_info.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/capi/capi.h"
#include "toolkit/bytes.h"
#include "toolkit/cert_info.h"

namespace toolkit {

struct VerifiedMessage {
  Bytes content;  // attached only
  CertInfoText signer;
};

Bytes capi_sign_message(PCCERT_CONTEXT signer, ByteView data, bool detached, const std::string& hashOid);
std::string capi_sign_message_text(PCCERT_CONTEXT signer, ByteView data, bool detached, const std::string& hashOid);
VerifiedMessage capi_verify_message(std::string_view packageText, std::optional<ByteView> detachedContent,
                                    bool attached);
// The same, freeing the package's text as soon as it is decoded.
VerifiedMessage capi_verify_message_freeing(std::string&& packageText, std::optional<ByteView> detachedContent,
                                    bool attached);
Bytes capi_sign_hash(PCCERT_CONTEXT cert, ALG_ID hashAlgorithm, ByteView data);
Bytes capi_sign_given_hash(PCCERT_CONTEXT cert, ALG_ID hashAlgorithm, const std::string& filePath);

}  // namespace toolkit
