// The PKCS#7 verification entry points: decode, decompress, tell RSA from
// SM2, check the signature and the signer, fill the outputs.
#include <optional>
#include <string>
#include <vector>

#include "corvane/failure.h"
#include "pkcs7/pkcs7_digest.h"
#include "pkcs7/pkcs7_input.h"
#include "toolkit/cert_context_ptr.h"
#include "toolkit/cert_spans.h"
#include "toolkit/pkcs7_parse.h"
#include "toolkit/pkcs7_verify.h"
#include "toolkit/sm2/sm2.h"

namespace toolkit {
namespace {

using corvane::ErrorCode;

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

enum class Mode { kDetached, kAttached, kHash, kSm2Hash };
enum class Texts { kNarrow, kWide };

struct Request {
  Mode mode = Mode::kDetached;
  std::string_view package;
  ByteView data;  // detached data, or the hash bytes of kSm2Hash
  std::string_view hashText;
  std::string_view issuer;
  Texts texts = Texts::kNarrow;
  bool wantCertificate = false;
  std::string* ownedPackage = nullptr;  // the package's text, freed once decoded
  Bytes* decoded = nullptr;             // the package already decoded, instead of its text
};

[[noreturn]] void Fail(ErrorCode code) { corvane::Fail(code, "PKCS#7 verification failed"); }

// A context of a DER certificate: kCertificateContextFailed when it cannot be created.
CertContextPtr CreateContext(const Bytes& der) {
  CertContextPtr context(CertCreateCertificateContext(kEncoding, der.data(), static_cast<DWORD>(der.size())));
  if (!context) Fail(ErrorCode::kCertificateContextFailed);
  return context;
}

// The bytes the signature covers: the data itself, or the signed attributes
// once their message digest matches the data (or the given digest).
ByteView SignedBytes(const Pkcs7SignedData& parsed, ByteView data, const Bytes* givenDigest, ErrorCode mismatch) {
  if (parsed.signedAttributes.empty()) return data;
  std::optional<Bytes> digest;
  if (givenDigest != nullptr) {
    digest = *givenDigest;
  } else {
    digest = Pkcs7Digest(parsed.digestOid, data);
    if (!digest) Fail(ErrorCode::kBadAlgorithm);
  }
  if (*digest != parsed.messageDigest) Fail(mismatch);
  return parsed.signedAttributes;
}

// The data an RSA or SM2 signature is checked over for this request.
ByteView SignedData(const Request& r, const Pkcs7SignedData& parsed) {
  return r.mode == Mode::kAttached ? ByteView(parsed.content) : r.data;
}

void VerifyRsa(const Request& r, Bytes&& package, CertContextPtr& cert, Pkcs7SignedData& parsed) {
  parsed = parse_pkcs7_signed_data(std::move(package), r.mode == Mode::kAttached);
  cert = CreateContext(parsed.certificate);
  if (r.mode == Mode::kHash) {
    if (parsed.signedAttributes.empty()) {
      capi_verify_hash_rsa(r.hashText, cert.get(), parsed.digestOid, parsed.signature);
    } else {
      if (r.hashText.empty()) Fail(ErrorCode::kMissingInput);
      const Bytes given = DecodeBase64Text(r.hashText);
      capi_verify_raw_rsa(SignedBytes(parsed, {}, &given, ErrorCode::kRsaSignatureMismatch), cert.get(),
                          parsed.digestOid, parsed.signature);
    }
  } else {
    capi_verify_raw_rsa(SignedBytes(parsed, SignedData(r, parsed), nullptr, ErrorCode::kRsaSignatureMismatch),
                        cert.get(), parsed.digestOid, parsed.signature);
  }
  check_cert_chain(cert.get(), kChainMaskAll);
}

void CheckIssuer(const Request& r, const CertificateSpans& signerSpans) {
  if (r.issuer.empty()) return;
  const CertContextPtr issuer = CreateContext(DecodeBase64Text(r.issuer));
  CertificateSpans issuerSpans{};
  if (!SplitCertificateSpans({issuer->pbCertEncoded, issuer->cbCertEncoded}, issuerSpans)) {
    Fail(ErrorCode::kCertificateContextFailed);
  }
  verify_cert_sm2_signature(signerSpans, issuerSpans, kCertCheckTimeValidity);
}

void VerifySm2(const Request& r, Bytes&& package, CertContextPtr& cert, Pkcs7SignedData& parsed) {
  if (r.mode == Mode::kHash) Fail(ErrorCode::kSm2PackageNotSupported);
  parsed = parse_pkcs7_signed_data_sm2(std::move(package), r.mode == Mode::kAttached);
  cert = CreateContext(parsed.certificate);
  CertificateSpans spans{};
  if (!SplitCertificateSpans({cert->pbCertEncoded, cert->cbCertEncoded}, spans) ||
      spans.subjectPublicKey.length != kSm2PublicKeySize + 1) {
    Fail(ErrorCode::kCertificateContextFailed);
  }
  const ByteView key(cert->pbCertEncoded + spans.tbsCertificate.offset + spans.subjectPublicKey.offset + 1,
                     kSm2PublicKeySize);
  const ByteView signature(parsed.signature);
  if (r.mode == Mode::kSm2Hash) {
    if (r.data.size() != 32) Fail(ErrorCode::kHashNotFed);
    if (parsed.signedAttributes.empty()) {
      if (!Sm2VerifyDer(signature, r.data, key)) {
        Fail(ErrorCode::kSm2SignatureMismatch);
      }
    } else {
      const Bytes given(r.data.begin(), r.data.end());
      const ByteView signedBytes = SignedBytes(parsed, {}, &given, ErrorCode::kSm2SignatureMismatch);
      if (!sm2_verify_data(signedBytes, key, signature, true)) Fail(ErrorCode::kSm2SignatureMismatch);
    }
  } else {
    const ByteView signedBytes =
        SignedBytes(parsed, SignedData(r, parsed), nullptr, ErrorCode::kSm2SignatureMismatch);
    if (!sm2_verify_data(signedBytes, key, signature, true) && !sm2_verify_data(signedBytes, key, signature, false)) {
      Fail(ErrorCode::kSm2SignatureMismatch);
    }
  }
  CheckIssuer(r, spans);
}

Pkcs7SignerKey KeyType(const Bytes& package) {
  try {
    return pkcs7_signer_key_type(package);
  } catch (const corvane::Failure&) {
    return Pkcs7SignerKey::kOther;
  }
}

Pkcs7Verification Verify(const Request& r) {
  if (r.package.data() == nullptr && r.decoded == nullptr) Fail(ErrorCode::kMissingInput);
  Bytes package = r.decoded != nullptr ? std::move(*r.decoded) : DecodePackageText(r.package);
  if (r.ownedPackage != nullptr) std::string().swap(*r.ownedPackage);
  const Pkcs7SignerKey type = KeyType(package);
  if (type == Pkcs7SignerKey::kOther) Fail(ErrorCode::kPackageTypeUnknown);
  CertContextPtr cert;
  Pkcs7SignedData parsed;
  if (type == Pkcs7SignerKey::kRsa) {
    VerifyRsa(r, std::move(package), cert, parsed);
  } else {
    VerifySm2(r, std::move(package), cert, parsed);
  }
  Pkcs7Verification out;
  if (r.mode == Mode::kAttached) out.content = std::move(parsed.content);
  if (r.texts == Texts::kNarrow) {
    out.signer = cert_info_fill(cert.get());
  } else {
    out.signerWide = cert_info_fill_wide(cert.get());
  }
  if (r.wantCertificate) out.signerCertificate = std::move(parsed.certificate);
  return out;
}

}  // namespace

Pkcs7Verification verify_pkcs7_detached(std::string_view package, ByteView data, std::string_view issuerCert) {
  return Verify({.mode = Mode::kDetached, .package = package, .data = data, .issuer = issuerCert});
}

Pkcs7Verification verify_pkcs7_attached(std::string_view package, std::string_view issuerCert) {
  return Verify({.mode = Mode::kAttached, .package = package, .issuer = issuerCert});
}

Pkcs7Verification verify_pkcs7_attached_freeing(std::string&& package, std::string_view issuerCert) {
  std::string owned = std::move(package);
  return Verify({.mode = Mode::kAttached, .package = owned, .issuer = issuerCert, .ownedPackage = &owned});
}

Pkcs7Verification verify_pkcs7_detached_wide(std::string_view package, ByteView data,
                                             std::string_view issuerCert) {
  return Verify({.mode = Mode::kDetached, .package = package, .data = data, .issuer = issuerCert,
                 .texts = Texts::kWide, .wantCertificate = true});
}

Pkcs7Verification verify_pkcs7_attached_wide(std::string_view package, std::string_view issuerCert) {
  return Verify({.mode = Mode::kAttached, .package = package, .issuer = issuerCert, .texts = Texts::kWide,
                 .wantCertificate = true});
}

Pkcs7Verification verify_pkcs7_hash(std::string_view package, std::string_view hashText) {
  return Verify({.mode = Mode::kHash, .package = package, .hashText = hashText});
}

Pkcs7Verification verify_pkcs7_hash(Bytes&& package, std::string_view hashText) {
  Bytes owned = std::move(package);
  return Verify({.mode = Mode::kHash, .hashText = hashText, .decoded = &owned});
}

Pkcs7Verification verify_pkcs7_sm2_hash(std::string_view package, ByteView hash, std::string_view issuerCert) {
  // RSA packages treat the bytes as the signed data; SM2 packages as the digest.
  return Verify({.mode = Mode::kSm2Hash, .package = package, .data = hash, .issuer = issuerCert,
                 .texts = Texts::kWide, .wantCertificate = true});
}

}  // namespace toolkit
