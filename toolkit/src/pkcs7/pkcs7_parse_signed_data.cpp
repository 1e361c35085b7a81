// The RSA and SM2 SignedData parsers and the signer key-type test. Packages
// are read by BER, which peers stream (indefinite lengths, constructed
// OCTET STRINGs); the signed attributes must be DER, as they are signed;
// certificates are taken as the bytes they are.
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "corvane/failure.h"
#include "pkcs7/pkcs7_oids.h"
#include "pkcs7/pkcs7_signed_attributes.h"
#include "platform/der_cursor.h"
#include "toolkit/pkcs7_parse.h"

namespace toolkit {
namespace {

using corvane::ErrorCode;
using der::Element;

[[noreturn]] void Reject(ErrorCode code) { corvane::Fail(code, "PKCS#7 signed data rejected"); }

constexpr std::uint8_t kContext0 = 0xA0;
constexpr std::uint8_t kContext1 = 0xA1;

enum class Kind { kRsa, kSm2 };

struct Layout {
  std::vector<int> outerType;
  Element contentInfo;
  Element certificates;
  bool hasCertificates = false;
  Element signerInfo;  // the first SignerInfo
};

std::vector<Element> ChildrenOf(const Element& e) {
  std::vector<Element> out;
  if (!der::Children(e, out, der::Rules::kBer)) Reject(ErrorCode::kUndecodable);
  return out;
}

// The value of an OCTET STRING, primitive or constructed.
Bytes OctetsOf(const Element& e) {
  Bytes value;
  if (!der::StringValue(e, der::kTagOctetString, value)) Reject(ErrorCode::kUndecodable);
  return value;
}

bool IsOctetString(const Element& e) {
  return e.tag == der::kTagOctetString || e.tag == (der::kTagOctetString | der::kConstructed);
}

std::vector<int> Oid(const Element& e) {
  std::vector<int> arcs;
  if (!ReadOidArcs(e, arcs)) Reject(ErrorCode::kUndecodable);
  return arcs;
}

Bytes Copy(std::span<const std::uint8_t> bytes) { return Bytes(bytes.begin(), bytes.end()); }

// ContentInfo { OID, [0] SignedData { version, digestAlgorithms, contentInfo,
// [0] certificates, [1] crls, signerInfos } }.
Layout Locate(ByteView package) {
  der::Cursor cursor(package, der::Rules::kBer);
  Element outer;
  if (!cursor.ReadElement(der::kTagSequence, outer)) Reject(ErrorCode::kUndecodable);
  const auto top = ChildrenOf(outer);
  if (top.size() != 2 || top[1].tag != kContext0) Reject(ErrorCode::kUndecodable);
  Layout layout;
  layout.outerType = Oid(top[0]);
  const auto wrapped = ChildrenOf(top[1]);
  if (wrapped.size() != 1 || wrapped[0].tag != der::kTagSequence) Reject(ErrorCode::kUndecodable);
  const auto fields = ChildrenOf(wrapped[0]);
  if (fields.size() < 4 || fields[0].tag != der::kTagInteger || fields[1].tag != der::kTagSet ||
      fields[2].tag != der::kTagSequence) {
    Reject(ErrorCode::kUndecodable);
  }
  layout.contentInfo = fields[2];
  size_t next = 3;
  if (fields[next].tag == kContext0) {
    layout.certificates = fields[next++];
    layout.hasCertificates = true;
  }
  if (next < fields.size() && fields[next].tag == kContext1) ++next;  // CRLs are not used
  if (next + 1 != fields.size() || fields[next].tag != der::kTagSet) Reject(ErrorCode::kUndecodable);
  const auto signers = ChildrenOf(fields[next]);
  if (signers.empty() || signers[0].tag != der::kTagSequence) Reject(ErrorCode::kUndecodable);
  layout.signerInfo = signers[0];
  return layout;
}

// True when the certificate's issuer and serial number are those of the
// SignerInfo's issuerAndSerialNumber (compared as encoded; certificates are
// DER).
bool IssuedAs(const Element& certificate, const Element& issuerAndSerial) {
  std::vector<Element> cert;
  std::vector<Element> tbs;
  std::vector<Element> id;
  if (!der::Children(certificate, cert) || cert.empty() || cert[0].tag != der::kTagSequence ||
      !der::Children(cert[0], tbs) || !der::Children(issuerAndSerial, id, der::Rules::kBer) || id.size() != 2) {
    return false;
  }
  const size_t at = !tbs.empty() && tbs[0].tag == kContext0 ? 1 : 0;  // [0] version
  if (tbs.size() < at + 3) return false;
  const auto same = [](std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  };
  return same(tbs[at].whole, id[1].whole) && same(tbs[at + 2].whole, id[0].whole);
}

struct SignerFields {
  Element issuerAndSerial;
  std::vector<int> digest;
  std::vector<int> signatureAlgorithm;
  Element signature;
  Element signedAttributes;
  bool hasSignedAttributes = false;
};

// SignerInfo { version, issuerAndSerialNumber, digestAlgorithm,
// [0] signedAttrs OPTIONAL, signatureAlgorithm, signature, [1] OPTIONAL }.
SignerFields ReadSigner(const Element& signerInfo) {
  const auto f = ChildrenOf(signerInfo);
  if (f.size() < 5 || f[0].tag != der::kTagInteger || f[1].tag != der::kTagSequence) {
    Reject(ErrorCode::kUndecodable);
  }
  SignerFields out;
  out.issuerAndSerial = f[1];
  size_t i = 2;
  if (!AlgorithmOid(f[i++], out.digest)) Reject(ErrorCode::kUndecodable);
  if (f[i].tag == kContext0) {
    out.signedAttributes = f[i++];
    out.hasSignedAttributes = true;
  }
  if (i + 2 > f.size() || !AlgorithmOid(f[i++], out.signatureAlgorithm)) Reject(ErrorCode::kUndecodable);
  if (!IsOctetString(f[i])) Reject(ErrorCode::kUndecodable);
  out.signature = f[i++];
  if (i < f.size() && (f[i].tag != kContext1 || i + 1 != f.size())) Reject(ErrorCode::kUndecodable);
  return out;
}

// The message digest among the signed attributes; the attributes are kept
// with the SET tag under which they were signed, and must be DER as they
// stand: their DER encoding is what the signature covers.
void ReadSignedAttributes(const Element& attributes, Pkcs7SignedData& out) {
  std::optional<Bytes> asSigned = SignedAttributesAsSigned(attributes.whole);
  if (!asSigned) Reject(ErrorCode::kUndecodable);
  out.signedAttributes = std::move(*asSigned);
  for (const Element& attribute : ChildrenOf(attributes)) {
    const auto parts = ChildrenOf(attribute);
    if (parts.size() != 2 || parts[1].tag != der::kTagSet) Reject(ErrorCode::kUndecodable);
    if (!SameOid(Oid(parts[0]), kOidMessageDigest)) continue;
    const auto values = ChildrenOf(parts[1]);
    if (values.size() != 1 || values[0].tag != der::kTagOctetString || !out.messageDigest.empty()) {
      Reject(ErrorCode::kUndecodable);
    }
    out.messageDigest = Copy(values[0].contents);
  }
  if (out.messageDigest.empty()) Reject(ErrorCode::kUndecodable);
}

// With `owned` (the buffer `package` views), the content (its one primitive
// OCTET STRING, or the segments of a constructed one joined in order) is moved
// to the front of that buffer and handed out as it, once everything else has
// been copied out, so that a large package is never held twice. Each segment
// (and the header of every later one) lies after the bytes already moved, so
// none is overwritten before it is read.
Pkcs7SignedData Parse(ByteView package, Kind kind, bool wantContent, Bytes* owned = nullptr) {
  Pkcs7SignedData out;
  Element contentInPlace;
  bool inPlace = false;
  const bool rsa = kind == Kind::kRsa;
  const Layout layout = Locate(package);
  if (rsa && !SameOid(layout.outerType, kOidRsaSignedData)) Reject(ErrorCode::kNotSignedData);

  const auto info = ChildrenOf(layout.contentInfo);
  if (info.empty() || info.size() > 2) Reject(ErrorCode::kUndecodable);
  const std::vector<int> contentType = Oid(info[0]);
  if (rsa && !SameOid(contentType, kOidRsaData)) Reject(ErrorCode::kContentNotData);
  if (info.size() == 2) {
    if (info[1].tag != kContext0) Reject(ErrorCode::kUndecodable);
    const auto inner = ChildrenOf(info[1]);
    if (inner.size() != 1 || !IsOctetString(inner[0])) Reject(ErrorCode::kUndecodable);
    if (!wantContent) Reject(rsa ? ErrorCode::kBadSignature : ErrorCode::kNotSignedData);
    out.hasContent = true;
    if (owned != nullptr) {
      if (!der::StringSegments(inner[0], der::kTagOctetString, [](ByteView) {})) {
        Reject(ErrorCode::kUndecodable);
      }
      contentInPlace = inner[0];
      inPlace = true;
    } else {
      out.content = OctetsOf(inner[0]);
    }
  }

  const SignerFields signer = ReadSigner(layout.signerInfo);
  const auto& sig = signer.signatureAlgorithm;
  const auto& digest = signer.digest;
  if (rsa) {
    if (!SameOid(sig, kOidRsaEncryption)) Reject(ErrorCode::kNotRsaEncryption);
    const DigestAlgorithm* known = (digest.size() == 6 || digest.size() == 9) ? RsaDigestByArcs(digest) : nullptr;
    if (known == nullptr) Reject(ErrorCode::kBadAlgorithm);
    out.digestOid = std::string(known->oid);
  } else {
    if (sig.size() != 6 && sig.size() != 7) Reject(ErrorCode::kNotSignedData);
    if (!OidStartsWith(sig, kOidSm2Curve, 6)) Reject(ErrorCode::kBadAlgorithm);
    if (digest.size() != 6) Reject(ErrorCode::kNotSignedData);
    if (!SameOid(digest, Sm3Algorithm())) Reject(ErrorCode::kBadAlgorithm);
    out.digestOid = std::string(Sm3Algorithm().oid);
  }
  out.signature = OctetsOf(signer.signature);
  if (signer.hasSignedAttributes) ReadSignedAttributes(signer.signedAttributes, out);

  if (!layout.hasCertificates) Reject(ErrorCode::kUndecodable);
  const auto certs = ChildrenOf(layout.certificates);
  if (certs.empty() || certs[0].tag != der::kTagSequence) Reject(ErrorCode::kUndecodable);
  // The signer's certificate is the one the SignerInfo names (openssl smime
  // puts the chain before it); without such a one, the first.
  const Element* chosen = &certs[0];
  for (const Element& cert : certs) {
    if (cert.tag == der::kTagSequence && IssuedAs(cert, signer.issuerAndSerial)) {
      chosen = &cert;
      break;
    }
  }
  out.certificate = Copy(chosen->whole);
  if (inPlace) {
    size_t size = 0;
    der::StringSegments(contentInPlace, der::kTagOctetString, [&](ByteView segment) {
      if (!segment.empty()) std::memmove(owned->data() + size, segment.data(), segment.size());
      size += segment.size();
    });
    owned->resize(size);
    out.content = std::move(*owned);
  }
  return out;
}

}  // namespace

Pkcs7SignerKey pkcs7_signer_key_type(ByteView package) {
  const Layout layout = Locate(package);
  const SignerFields signer = ReadSigner(layout.signerInfo);
  if (SameOid(signer.signatureAlgorithm, kOidRsaEncryption)) return Pkcs7SignerKey::kRsa;
  if (OidStartsWith(signer.signatureAlgorithm, kOidSm2Curve, 6)) return Pkcs7SignerKey::kSm2;
  return Pkcs7SignerKey::kOther;
}

Pkcs7SignedData parse_pkcs7_signed_data(ByteView package, bool wantContent) {
  return Parse(package, Kind::kRsa, wantContent);
}

Pkcs7SignedData parse_pkcs7_signed_data_sm2(ByteView package, bool wantContent) {
  return Parse(package, Kind::kSm2, wantContent);
}

Pkcs7SignedData parse_pkcs7_signed_data(Bytes&& package, bool wantContent) {
  return Parse(package, Kind::kRsa, wantContent, &package);
}

Pkcs7SignedData parse_pkcs7_signed_data_sm2(Bytes&& package, bool wantContent) {
  return Parse(package, Kind::kSm2, wantContent, &package);
}

}  // namespace toolkit
