// Taking PKCS#7 SignedData apart, and the raw signature checks that the
// verifiers combine.
//
// pkcs7_signer_key_type: 1 when the first SignerInfo's signature algorithm is
//   rsaEncryption, 2 when its first six arcs are the SM2 curve
//   1.2.156.10197.1.301, 0 for anything else, -20037 when undecodable.
// parse_pkcs7_signed_data (RSA) / parse_pkcs7_signed_data_sm2 (GM/T 0010):
//   hand out new malloc'd copies of the content (only when `content` is not
//   null; empty for a detached package), the signer's certificate (the one whose
//   issuer and serial number the SignerInfo names, else the first one), the signature value and the digest OID text.
//   AlgorithmIdentifiers are read whole, so absent and NULL parameters are
//   alike. Codes: -20037 undecodable, -20038 not signed data (RSA: outer
//   type; SM2: algorithm arc counts, content where none was asked for),
//   -20039 content type not data, -20040 RSA signature algorithm not
//   rsaEncryption, -20010 RSA content where none was asked for, -20033
//   unknown digest or signature algorithm, -20001 missing arguments.
//   Outputs are set only on success.
// sm2_verify_data: 1 when the DER SM2 signature is valid over SM3(Z || data)
//   (withZ nonzero, default user identity) or SM3(data), else 0.
// verify_cert_sm2_signature: the subject certificate's SM2 signature under
//   the issuer's public key (with Z, then without): -20087 when it does not
//   verify, -20035 when the subject is not a certificate; with flags bit 4
//   also the subject's validity now: -20011 outside it.
// capi_verify_raw_rsa / capi_verify_hash_rsa: the PKCS#1 v1.5 signature
//   (big-endian) of the data, or of the given hash (Base64 text), under the
//   certificate's public key with the digest of the OID text. Codes: -20033
//   unknown digest or SHA-2 on a too old system, -20058 system version
//   unreadable, -20028 key not importable, -20029/-20030 hash not created or
//   fed, -20041/-20042/-20043 hash size read, value set, size mismatch,
//   -20032 signature does not verify, -20001/-20002/-20000 input, Base64, memory.
#pragma once

#include "platform/capi/capi.h"
#include "toolkit/cert_spans.h"

namespace toolkit {

inline constexpr unsigned kCertCheckTimeValidity = 4;

int pkcs7_signer_key_type(const unsigned char* package, int length);
int parse_pkcs7_signed_data(const unsigned char* package, int length, char** content, int* contentLength,
                            unsigned char** certificate, int* certificateLength, char** signature,
                            int* signatureLength, char** digestOid, int* digestOidLength);
int parse_pkcs7_signed_data_sm2(const unsigned char* package, int length, char** content, int* contentLength,
                                unsigned char** certificate, int* certificateLength, char** signature,
                                int* signatureLength, char** digestOid, int* digestOidLength);

int sm2_verify_data(const void* data, int dataLength, const unsigned char* publicKey, int keyLength,
                    const unsigned char* signature, int signatureLength, int withZ);
int verify_cert_sm2_signature(const CertificateSpans& subject, const CertificateSpans& issuer, unsigned flags);

int capi_verify_raw_rsa(const void* data, int dataLength, PCCERT_CONTEXT cert, const char* digestOid,
                        const unsigned char* signature, int signatureLength);
int capi_verify_hash_rsa(const char* hashText, int hashTextLength, PCCERT_CONTEXT cert, const char* digestOid,
                         const unsigned char* signature, int signatureLength);

}  // namespace toolkit
