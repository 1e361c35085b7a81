// Raw signature checks: SM2 over data and over certificates in software, RSA
// PKCS#1 v1.5 over data or a given hash through a CryptoAPI verification
// context chosen by digest and system version.
#include <algorithm>
#include <climits>
#include <string>
#include <cstdint>
#include <vector>

#include "corvane/failure.h"
#include "pkcs7/pkcs7_input.h"
#include "pkcs7/pkcs7_oids.h"
#include "platform/capi/capi_handles.h"
#include "platform/os_version.h"
#include "toolkit/cert_context_ptr.h"
#include "toolkit/pkcs7_parse.h"
#include "toolkit/sm2/sm2.h"
#include "toolkit/sm2/sm3.h"

namespace toolkit {
namespace {

using corvane::ErrorCode;
using corvane::Fail;

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// The hash algorithm and provider of an RSA verification.
struct RsaChoice {
  ALG_ID algorithm = 0;
  const char* provider = nullptr;
  DWORD type = 0;
};

RsaChoice ChooseRsa(std::string_view oid) {
  const DigestAlgorithm* digest = RsaDigestByText(oid);
  RsaChoice choice;
  // Other identifiers of MD5 and SHA-1 as CryptoAPI knows them are taken too.
  choice.algorithm = digest != nullptr ? digest->capiAlgorithm : CertOIDToAlgId(std::string(oid).c_str());
  if (choice.algorithm == CALG_MD5 || choice.algorithm == CALG_SHA1) {
    choice.provider = "Microsoft Enhanced Cryptographic Provider v1.0";
    choice.type = PROV_RSA_FULL;
    return choice;
  }
  if (digest == nullptr) Fail(ErrorCode::kBadAlgorithm, "digest not supported");
  switch (platform::OsVersionClass()) {
    case 1: choice.provider = "Microsoft Enhanced RSA and AES Cryptographic Provider"; break;
    case 0: choice.provider = "Microsoft Enhanced RSA and AES Cryptographic Provider (Prototype)"; break;
    case -2: Fail(ErrorCode::kSystemVersionUnreadable, "system version unreadable");
    default: Fail(ErrorCode::kBadAlgorithm, "SHA-2 not supported on this system");
  }
  choice.type = PROV_RSA_AES;
  return choice;
}

// A verification context, the certificate's public key and a hash object,
// released on every path.
class RsaVerifier {
 public:
  RsaVerifier(PCCERT_CONTEXT cert, std::string_view oid) {
    const RsaChoice choice = ChooseRsa(oid);
    if (!CryptAcquireContextA(prov_.out(), nullptr, choice.provider, choice.type, CRYPT_VERIFYCONTEXT)) {
      (void)prov_.release();
    }
    if (cert == nullptr || cert->pCertInfo == nullptr || !prov_ ||
        !CryptImportPublicKeyInfo(prov_.get(), kEncoding, &cert->pCertInfo->SubjectPublicKeyInfo, key_.out())) {
      Release();
      Fail(ErrorCode::kPublicKeyNotImported, "public key not imported");
    }
    if (!CryptCreateHash(prov_.get(), choice.algorithm, 0, 0, hash_.out())) {
      Release();
      Fail(ErrorCode::kHashNotCreated, "hash not created");
    }
  }
  HCRYPTHASH hash() const { return hash_.get(); }
  // The big-endian signature, reversed into CryptoAPI's order.
  void Verify(ByteView signature) {
    std::vector<BYTE> reversed(signature.rbegin(), signature.rend());
    if (!CryptVerifySignatureA(hash_.get(), reversed.data(), static_cast<DWORD>(reversed.size()), key_.get(), nullptr, 0)) {
      Fail(ErrorCode::kRsaSignatureMismatch, "RSA signature does not verify");
    }
  }

 private:
  void Release() {
    hash_.reset();
    key_.reset();
    prov_.reset();
  }

  // Released in reverse order: the hash, the key, the provider.
  platform::ProviderHandle prov_;
  platform::KeyHandle key_;
  platform::HashHandle hash_;
};

}  // namespace

bool sm2_verify_data(ByteView data, ByteView publicKey, ByteView signature, bool withZ) {
  if (publicKey.size() != kSm2PublicKeySize || signature.empty() || signature.size() > INT_MAX) return false;
  Sm3Context context;
  Sm3Init(&context);
  if (withZ) {
    unsigned char z[kSm3DigestSize];
    Sm2DefaultZ(publicKey.data(), z);
    Sm3Update(&context, z, sizeof z);
  }
  Sm3Update(&context, data.data(), data.size());
  unsigned char digest[kSm3DigestSize];
  Sm3Final(&context, digest);
  return Sm2VerifyDer(signature, digest, publicKey);
}

void verify_cert_sm2_signature(const CertificateSpans& subject, const CertificateSpans& issuer, unsigned flags) {
  if (subject.certificate == nullptr || issuer.certificate == nullptr || subject.certificateSize <= 0) {
    Fail(ErrorCode::kCertificateContextFailed, "no subject certificate");
  }
  const CertContextPtr context(
      CertCreateCertificateContext(kEncoding, subject.certificate, static_cast<DWORD>(subject.certificateSize)));
  if (!context) Fail(ErrorCode::kCertificateContextFailed, "subject is not a certificate");
  const DerSpan& tbs = subject.tbsCertificate;
  const int tbsStart = tbs.offset - 2 - tbs.extra;
  const unsigned char* key = issuer.certificate + issuer.tbsCertificate.offset + issuer.subjectPublicKey.offset + 1;
  const bool keyFits = issuer.subjectPublicKey.length == kSm2PublicKeySize + 1;
  const DerSpan& value = subject.signatureValue;
  bool verified = false;
  if (keyFits && tbsStart >= 0 && value.length > 1) {
    const ByteView signature(subject.certificate + value.offset + 1, static_cast<size_t>(value.length - 1));
    const ByteView signedPart(subject.certificate + tbsStart, static_cast<size_t>(tbs.offset + tbs.length - tbsStart));
    const ByteView publicKey(key, kSm2PublicKeySize);
    verified = sm2_verify_data(signedPart, publicKey, signature, true) ||
               sm2_verify_data(signedPart, publicKey, signature, false);
  }
  if (!verified) Fail(ErrorCode::kSm2CertificateSignatureMismatch, "certificate signature does not verify");
  if ((flags & kCertCheckTimeValidity) != 0) {
    DWORD check = CERT_STORE_TIME_VALIDITY_FLAG;
    if (!CertVerifySubjectCertificateContext(context.get(), nullptr, &check) ||
        (check & CERT_STORE_TIME_VALIDITY_FLAG) != 0) {
      Fail(ErrorCode::kOutsideValidity, "certificate outside its validity");
    }
  }
}

void capi_verify_raw_rsa(ByteView data, PCCERT_CONTEXT cert, std::string_view digestOid, ByteView signature) {
  if (signature.empty() || data.size() > UINT32_MAX) Fail(ErrorCode::kMissingInput, "no signature");
  RsaVerifier verifier(cert, digestOid);
  if (!CryptHashData(verifier.hash(), data.data(), static_cast<DWORD>(data.size()), 0)) {
    Fail(ErrorCode::kHashNotFed, "hash not fed");
  }
  verifier.Verify(signature);
}

void capi_verify_hash_rsa(std::string_view hashText, PCCERT_CONTEXT cert, std::string_view digestOid,
                          ByteView signature) {
  if (hashText.empty() || signature.empty()) Fail(ErrorCode::kMissingInput, "no hash or signature");
  const Bytes hash = DecodeBase64Text(hashText);
  RsaVerifier verifier(cert, digestOid);
  DWORD hashSize = 0;
  DWORD sizeLength = sizeof hashSize;
  if (!CryptGetHashParam(verifier.hash(), HP_HASHSIZE, reinterpret_cast<BYTE*>(&hashSize), &sizeLength, 0)) {
    Fail(ErrorCode::kHashSizeUnreadable, "hash size unreadable");
  }
  if (hash.size() != hashSize) Fail(ErrorCode::kHashSizeMismatch, "hash size mismatch");
  if (!CryptSetHashParam(verifier.hash(), HP_HASHVAL, hash.data(), 0)) {
    Fail(ErrorCode::kHashValueNotSet, "hash value not set");
  }
  verifier.Verify(signature);
}

}  // namespace toolkit
