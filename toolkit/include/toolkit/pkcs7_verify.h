// The six PKCS#7 verification entry points. The package is Base64 text of a
// SignedData in BER (DER, or streamed with indefinite lengths) or of its
// gzip form; RSA packages (rsaEncryption signer) are
// checked against the certificate's key and the certificate chain (mask 15);
// SM2 packages (GM/T 0010) in software, with Z and then without, and their
// signer certificate against an issuer certificate (Base64 DER) when one is
// given (signature, then validity now); with an empty issuer text no
// certificate check is made. A SignerInfo with signed attributes is checked
// as CMS does: the message digest attribute against the data, the signature
// over the attributes.
//
// Each fills what its form hands out: the content (attached), the signer's
// certificate DER (wide forms and verify_pkcs7_sm2_hash), and the signer's
// texts narrow (signer) or wide (signerWide). Failures (corvane::Failure):
// kMissingInput, kBase64Decode, kPackageTypeUnknown (neither an RSA nor an
// SM2 package), kCertificateContextFailed, kSm2SignatureMismatch,
// kSm2PackageNotSupported (SM2 package given to verify_pkcs7_hash),
// kHashNotFed (SM2 hash not 32 bytes), and the codes of pkcs7_parse.h and of
// check_cert_chain (cert_info.h).
#pragma once

#include <string>
#include <string_view>

#include "toolkit/bytes.h"
#include "toolkit/cert_info.h"

namespace toolkit {

struct Pkcs7Verification {
  Bytes content;
  Bytes signerCertificate;
  CertInfoText signer;
  CertInfoTextW signerWide;
};

Pkcs7Verification verify_pkcs7_detached(std::string_view package, ByteView data, std::string_view issuerCert);
Pkcs7Verification verify_pkcs7_attached(std::string_view package, std::string_view issuerCert);
// The same, freeing the package's text as soon as it is decoded.
Pkcs7Verification verify_pkcs7_attached_freeing(std::string&& package, std::string_view issuerCert);
Pkcs7Verification verify_pkcs7_detached_wide(std::string_view package, ByteView data,
                                             std::string_view issuerCert);
Pkcs7Verification verify_pkcs7_attached_wide(std::string_view package, std::string_view issuerCert);
// RSA packages only; the hash is Base64 text of the digest value.
Pkcs7Verification verify_pkcs7_hash(std::string_view package, std::string_view hashText);
// The same of a package already decoded (and uncompressed), taken over.
Pkcs7Verification verify_pkcs7_hash(Bytes&& package, std::string_view hashText);
// RSA packages: the bytes are the signed data; SM2 packages: the 32 bytes are
// the digest itself (no Z, one attempt).
Pkcs7Verification verify_pkcs7_sm2_hash(std::string_view package, ByteView hash, std::string_view issuerCert);

}  // namespace toolkit
