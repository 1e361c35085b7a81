// Taking PKCS#7 SignedData apart, and the raw signature checks that the
// verifiers combine.
//
// pkcs7_signer_key_type: kRsa when the first SignerInfo's signature algorithm
//   is rsaEncryption, kSm2 when its first six arcs are the SM2 curve
//   1.2.156.10197.1.301, kOther for anything else; kUndecodable fails.
// parse_pkcs7_signed_data (RSA) / parse_pkcs7_signed_data_sm2 (GM/T 0010):
//   the content (only when wantContent; empty for a detached package), the
//   signer's certificate (the one whose issuer and serial number the
//   SignerInfo names, else the first one of the package), the signature
//   value and the digest OID text, and the signed attributes (re-tagged as
//   the SET they are signed as) with their message digest when the
//   SignerInfo has them. AlgorithmIdentifiers are read whole, so absent and
//   NULL parameters are alike. The package is read by BER (indefinite
//   lengths, constructed OCTET STRINGs), of which DER is a part; the signed
//   attributes must be DER (kUndecodable otherwise) and the certificate is
//   handed out as the bytes it has in the package. Given the package as an
//   owned buffer (Bytes&&), a content in one primitive OCTET STRING becomes
//   that buffer, moved to its front, so a large package is held once; a
//   content in pieces is joined into a buffer of its own, and on failure the
//   package is left as it was. Failures: kUndecodable, kNotSignedData (RSA:
//   outer type; SM2: algorithm arc counts, content where none was asked
//   for), kContentNotData, kNotRsaEncryption, kBadSignature (RSA content
//   where none was asked for), kBadAlgorithm (unknown digest or signature
//   algorithm).
// sm2_verify_data: true when the DER SM2 signature is valid over SM3(Z ||
//   data) (withZ, default user identity) or SM3(data).
// verify_cert_sm2_signature: the subject certificate's SM2 signature under
//   the issuer's public key (with Z, then without): kSm2CertificateSignatureMismatch
//   when it does not verify, kCertificateContextFailed when the subject is not
//   a certificate; with flags bit kCertCheckTimeValidity also the subject's
//   validity now: kOutsideValidity outside it.
// capi_verify_raw_rsa / capi_verify_hash_rsa: the PKCS#1 v1.5 signature
//   (big-endian) of the data, or of the given hash (Base64 text), under the
//   certificate's public key with the digest of the OID text. Failures:
//   kBadAlgorithm (unknown digest, SHA-2 on a too old system),
//   kSystemVersionUnreadable, kPublicKeyNotImported, kHashNotCreated,
//   kHashNotFed, kHashSizeUnreadable, kHashValueNotSet, kHashSizeMismatch,
//   kRsaSignatureMismatch, kMissingInput, kBase64Decode.
#pragma once

#include <string>
#include <string_view>

#include "platform/capi/capi.h"
#include "toolkit/bytes.h"
#include "toolkit/cert_spans.h"

namespace toolkit {

inline constexpr unsigned kCertCheckTimeValidity = 4;

enum class Pkcs7SignerKey { kOther = 0, kRsa = 1, kSm2 = 2 };

struct Pkcs7SignedData {
  bool hasContent = false;
  Bytes content;
  Bytes certificate;
  Bytes signature;
  std::string digestOid;
  Bytes signedAttributes;  // empty when there are none
  Bytes messageDigest;
};

Pkcs7SignerKey pkcs7_signer_key_type(ByteView package);
Pkcs7SignedData parse_pkcs7_signed_data(ByteView package, bool wantContent);
Pkcs7SignedData parse_pkcs7_signed_data_sm2(ByteView package, bool wantContent);
Pkcs7SignedData parse_pkcs7_signed_data(Bytes&& package, bool wantContent);
Pkcs7SignedData parse_pkcs7_signed_data_sm2(Bytes&& package, bool wantContent);

bool sm2_verify_data(ByteView data, ByteView publicKey, ByteView signature, bool withZ);
void verify_cert_sm2_signature(const CertificateSpans& subject, const CertificateSpans& issuer, unsigned flags);

void capi_verify_raw_rsa(ByteView data, PCCERT_CONTEXT cert, std::string_view digestOid, ByteView signature);
void capi_verify_hash_rsa(std::string_view hashText, PCCERT_CONTEXT cert, std::string_view digestOid,
                          ByteView signature);

}  // namespace toolkit
