// PKCS#7 SignedData around a signature made elsewhere, and the in-place gzip
// steps of large packages.
//
// Both builders write ContentInfo { signedData, [0] SignedData { version 1,
// SET { digest AlgorithmIdentifier (NULL parameters) }, contentInfo { data
// [, [0] OCTET STRING content] }, [0] the signer's certificate DER,
// SET { SignerInfo { 1, issuerAndSerialNumber (issuer Name and serial bytes
// of the certificate), digest algorithm, signature algorithm, OCTET STRING
// signature } } } }, without signed attributes: the signature covers the data.
//   build_rsa_signed_data: RFC 2315 identifiers, rsaEncryption; the digest OID
//     text of SHA1, MD5, SHA256, SHA384 or SHA512 (digest_table.h); the
//     signature is big-endian as PKCS#1 gives it.
//   build_sm2_signed_data: GM/T 0010 identifiers (data 1.2.156.10197.6.1.4.2.1,
//     signedData ...2.2), SM3 "1.2.156.10197.1.401" only, SM2 signing
//     1.2.156.10197.1.301.1; the first 64 bytes of the signature, r || s
//     (big-endian), go in as SEQUENCE { INTEGER r, INTEGER s } in minimal DER.
// detached leaves the content out. Failures (corvane::Failure): kMissingInput
// (no certificate, an empty RSA signature, an SM2 signature below 64 bytes),
// kBadAlgorithm (digest OID not accepted), kEncodeFailed.
//
// gzip_compress_in_place: replaces data of at least `threshold` (and at
// least one) bytes by its gzip form; true when replaced.
// gzip_uncompress_in_place: replaces gzip data by its uncompressed bytes
// (bounded by the codec's inflation limit); true when replaced.
// Both leave the data alone on every failure.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/capi/capi.h"
#include "toolkit/bytes.h"

namespace toolkit {

inline constexpr std::size_t kPackageCompressThreshold = 5242880;

Bytes build_rsa_signed_data(bool detached, ByteView data, PCCERT_CONTEXT signer, std::string_view digestOid,
                            ByteView signature);
Bytes build_sm2_signed_data(bool detached, ByteView data, PCCERT_CONTEXT signer, std::string_view digestOid,
                            ByteView signature);

bool gzip_compress_in_place(Bytes& data, std::size_t threshold);
bool gzip_uncompress_in_place(Bytes& data);

}  // namespace toolkit
