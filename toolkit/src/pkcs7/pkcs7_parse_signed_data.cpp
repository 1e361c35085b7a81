// The RSA and SM2 SignedData parsers and the signer key-type test.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "pkcs7_der.h"
#include "pkcs7_oids.h"
#include "pkcs7_signed_data.h"
#include "toolkit/pkcs7_parse.h"
#include "toolkit/toolkit_error.h"

namespace toolkit {
namespace {

using pkcs7der::Element;

constexpr int kMissing = -20001;
constexpr int kUndecodable = -20037;
constexpr int kNotSignedData = -20038;
constexpr int kNotData = -20039;
constexpr int kNotRsaEncryption = -20040;
constexpr int kUnexpectedContent = -20010;
constexpr int kUnknownAlgorithm = -20033;

[[noreturn]] void Fail(int code) { throw ToolkitError(code, "PKCS#7 signed data rejected"); }

struct Layout {
  std::vector<int> outerType;
  Element contentInfo;
  Element certificates;
  bool hasCertificates = false;
  Element signerInfo;  // the first SignerInfo
};

std::vector<Element> ChildrenOf(const unsigned char* d, const Element& e) {
  std::vector<Element> out;
  if (!pkcs7der::Children(d, e, out)) Fail(kUndecodable);
  return out;
}

std::vector<int> Oid(const unsigned char* d, const Element& e) {
  std::vector<int> arcs;
  if (e.tag != 0x06 || !pkcs7der::DecodeOid(d + e.content, e.length, arcs)) Fail(kUndecodable);
  return arcs;
}

// ContentInfo { OID, [0] SignedData { version, digestAlgorithms, contentInfo,
// [0] certificates, [1] crls, signerInfos } }.
Layout Locate(const unsigned char* d, int length) {
  if (d == nullptr || length <= 0) Fail(kUndecodable);
  Element outer;
  if (!pkcs7der::Read(d, 0, static_cast<size_t>(length), outer) || outer.tag != 0x30) Fail(kUndecodable);
  const auto top = ChildrenOf(d, outer);
  if (top.size() != 2 || top[1].tag != 0xA0) Fail(kUndecodable);
  Layout layout;
  layout.outerType = Oid(d, top[0]);
  const auto wrapped = ChildrenOf(d, top[1]);
  if (wrapped.size() != 1 || wrapped[0].tag != 0x30) Fail(kUndecodable);
  const auto fields = ChildrenOf(d, wrapped[0]);
  if (fields.size() < 4 || fields[0].tag != 0x02 || fields[1].tag != 0x31 || fields[2].tag != 0x30) {
    Fail(kUndecodable);
  }
  layout.contentInfo = fields[2];
  size_t next = 3;
  if (fields[next].tag == 0xA0) {
    layout.certificates = fields[next++];
    layout.hasCertificates = true;
  }
  if (next < fields.size() && fields[next].tag == 0xA1) ++next;  // CRLs are not used
  if (next + 1 != fields.size() || fields[next].tag != 0x31) Fail(kUndecodable);
  const auto signers = ChildrenOf(d, fields[next]);
  if (signers.empty() || signers[0].tag != 0x30) Fail(kUndecodable);
  layout.signerInfo = signers[0];
  return layout;
}

// True when the certificate's issuer and serial number are those of the
// SignerInfo's issuerAndSerialNumber (compared as encoded).
bool IssuedAs(const unsigned char* d, const Element& certificate, const Element& issuerAndSerial) {
  std::vector<Element> cert;
  std::vector<Element> tbs;
  std::vector<Element> id;
  if (!pkcs7der::Children(d, certificate, cert) || cert.empty() || cert[0].tag != 0x30 ||
      !pkcs7der::Children(d, cert[0], tbs) || !pkcs7der::Children(d, issuerAndSerial, id) || id.size() != 2) {
    return false;
  }
  const size_t at = !tbs.empty() && tbs[0].tag == 0xA0 ? 1 : 0;  // [0] version
  if (tbs.size() < at + 3) return false;
  const Element& serial = tbs[at];
  const Element& issuer = tbs[at + 2];
  return serial.size() == id[1].size() && issuer.size() == id[0].size() &&
         std::equal(d + serial.start, d + serial.end(), d + id[1].start) &&
         std::equal(d + issuer.start, d + issuer.end(), d + id[0].start);
}

struct SignerFields {
  std::vector<int> digest;
  std::vector<int> signatureAlgorithm;
  Element signature;
  Element issuerAndSerial;
  Element signedAttributes;
  bool hasSignedAttributes = false;
};

// SignerInfo { version, issuerAndSerialNumber, digestAlgorithm,
// [0] signedAttrs OPTIONAL, signatureAlgorithm, signature, [1] OPTIONAL }.
SignerFields ReadSigner(const unsigned char* d, const Element& signerInfo) {
  const auto f = ChildrenOf(d, signerInfo);
  if (f.size() < 5 || f[0].tag != 0x02 || f[1].tag != 0x30) Fail(kUndecodable);
  SignerFields out;
  out.issuerAndSerial = f[1];
  size_t i = 2;
  if (!pkcs7der::AlgorithmOid(d, f[i++], out.digest)) Fail(kUndecodable);
  if (f[i].tag == 0xA0) {
    out.signedAttributes = f[i++];
    out.hasSignedAttributes = true;
  }
  if (i + 2 > f.size() || !pkcs7der::AlgorithmOid(d, f[i++], out.signatureAlgorithm)) Fail(kUndecodable);
  if (f[i].tag != 0x04) Fail(kUndecodable);
  out.signature = f[i++];
  if (i < f.size() && (f[i].tag != 0xA1 || i + 1 != f.size())) Fail(kUndecodable);
  return out;
}

// The message digest among the signed attributes; the attributes are kept
// with the SET tag under which they were signed.
void ReadSignedAttributes(const unsigned char* d, const Element& attributes, Pkcs7SignedData& out) {
  out.signedAttributes.assign(d + attributes.start, d + attributes.end());
  out.signedAttributes[0] = 0x31;
  for (const Element& attribute : ChildrenOf(d, attributes)) {
    const auto parts = ChildrenOf(d, attribute);
    if (parts.size() != 2 || parts[1].tag != 0x31) Fail(kUndecodable);
    if (!SameOid(Oid(d, parts[0]), kOidMessageDigest)) continue;
    const auto values = ChildrenOf(d, parts[1]);
    if (values.size() != 1 || values[0].tag != 0x04 || !out.messageDigest.empty()) Fail(kUndecodable);
    out.messageDigest.assign(d + values[0].content, d + values[0].end());
  }
  if (out.messageDigest.empty()) Fail(kUndecodable);
}

void Parse(const unsigned char* d, int length, Pkcs7Kind kind, bool wantContent, Pkcs7SignedData& out) {
  const bool rsa = kind == Pkcs7Kind::kRsa;
  const Layout layout = Locate(d, length);
  if (rsa && !SameOid(layout.outerType, kOidRsaSignedData)) Fail(kNotSignedData);

  const auto info = ChildrenOf(d, layout.contentInfo);
  if (info.empty() || info.size() > 2) Fail(kUndecodable);
  const std::vector<int> contentType = Oid(d, info[0]);
  if (rsa && !SameOid(contentType, kOidRsaData)) Fail(kNotData);
  if (info.size() == 2) {
    if (info[1].tag != 0xA0) Fail(kUndecodable);
    const auto inner = ChildrenOf(d, info[1]);
    if (inner.size() != 1 || inner[0].tag != 0x04) Fail(kUndecodable);
    if (!wantContent) Fail(rsa ? kUnexpectedContent : kNotSignedData);
    out.hasContent = true;
    out.content.assign(d + inner[0].content, d + inner[0].end());
  }

  const SignerFields signer = ReadSigner(d, layout.signerInfo);
  const auto& sig = signer.signatureAlgorithm;
  const auto& digest = signer.digest;
  if (rsa) {
    if (!SameOid(sig, kOidRsaEncryption)) Fail(kNotRsaEncryption);
    const OidArcs* known = (digest.size() == 6 || digest.size() == 9) ? RsaDigestByArcs(digest) : nullptr;
    if (known == nullptr) Fail(kUnknownAlgorithm);
    out.digestOid = known->text;
  } else {
    if (sig.size() != 6 && sig.size() != 7) Fail(kNotSignedData);
    if (!OidStartsWith(sig, kOidSm2Curve, 6)) Fail(kUnknownAlgorithm);
    if (digest.size() != 6) Fail(kNotSignedData);
    if (!SameOid(digest, kOidSm3)) Fail(kUnknownAlgorithm);
    out.digestOid = kSm3OidText;
  }
  out.signature.assign(d + signer.signature.content, d + signer.signature.end());
  if (signer.hasSignedAttributes) ReadSignedAttributes(d, signer.signedAttributes, out);

  if (!layout.hasCertificates) Fail(kUndecodable);
  const auto certs = ChildrenOf(d, layout.certificates);
  if (certs.empty() || certs[0].tag != 0x30) Fail(kUndecodable);
  // The signer's certificate is the one the SignerInfo names (openssl smime
  // puts the chain before it); without such a one, the first.
  const Element* chosen = &certs[0];
  for (const Element& cert : certs) {
    if (cert.tag == 0x30 && IssuedAs(d, cert, signer.issuerAndSerial)) {
      chosen = &cert;
      break;
    }
  }
  out.certificate.assign(d + chosen->start, d + chosen->end());
}

template <typename T>
T* CopyOut(const std::vector<unsigned char>& bytes) {
  auto* copy = static_cast<unsigned char*>(std::calloc(bytes.size() + 1, 1));
  if (copy == nullptr) throw std::bad_alloc();
  if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
  return reinterpret_cast<T*>(copy);
}

int HandOut(const unsigned char* package, int length, Pkcs7Kind kind, char** content, int* contentLength,
            unsigned char** certificate, int* certificateLength, char** signature, int* signatureLength,
            char** digestOid, int* digestOidLength) {
  if (package == nullptr || certificate == nullptr || certificateLength == nullptr || signature == nullptr ||
      signatureLength == nullptr || digestOid == nullptr || digestOidLength == nullptr ||
      (content != nullptr && contentLength == nullptr)) {
    return kMissing;
  }
  Pkcs7SignedData parsed;
  if (int rc = ParsePkcs7SignedData(package, length, kind, content != nullptr, parsed); rc != 0) return rc;
  char* outContent = nullptr;
  unsigned char* outCertificate = nullptr;
  char* outSignature = nullptr;
  char* outOid = nullptr;
  try {
    if (content != nullptr) outContent = CopyOut<char>(parsed.content);
    outCertificate = CopyOut<unsigned char>(parsed.certificate);
    outSignature = CopyOut<char>(parsed.signature);
    outOid = CopyOut<char>(std::vector<unsigned char>(parsed.digestOid.begin(), parsed.digestOid.end()));
  } catch (const std::bad_alloc&) {
    std::free(outContent);
    std::free(outCertificate);
    std::free(outSignature);
    return -20000;
  }
  if (content != nullptr) {
    *content = outContent;
    *contentLength = static_cast<int>(parsed.content.size());
  }
  *certificate = outCertificate;
  *certificateLength = static_cast<int>(parsed.certificate.size());
  *signature = outSignature;
  *signatureLength = static_cast<int>(parsed.signature.size());
  *digestOid = outOid;
  *digestOidLength = static_cast<int>(parsed.digestOid.size());
  return 0;
}

}  // namespace

int ParsePkcs7SignedData(const unsigned char* package, int length, Pkcs7Kind kind, bool wantContent,
                         Pkcs7SignedData& out) {
  try {
    out = Pkcs7SignedData{};
    Parse(package, length, kind, wantContent, out);
    return 0;
  } catch (const ToolkitError& e) {
    return e.code();
  } catch (const std::bad_alloc&) {
    return -20000;
  }
}

int pkcs7_signer_key_type(const unsigned char* package, int length) {
  try {
    const Layout layout = Locate(package, length);
    const SignerFields signer = ReadSigner(package, layout.signerInfo);
    if (SameOid(signer.signatureAlgorithm, kOidRsaEncryption)) return 1;
    if (OidStartsWith(signer.signatureAlgorithm, kOidSm2Curve, 6)) return 2;
    return 0;
  } catch (const ToolkitError&) {
    return kUndecodable;
  } catch (const std::bad_alloc&) {
    return kUndecodable;
  }
}

int parse_pkcs7_signed_data(const unsigned char* package, int length, char** content, int* contentLength,
                            unsigned char** certificate, int* certificateLength, char** signature,
                            int* signatureLength, char** digestOid, int* digestOidLength) {
  return HandOut(package, length, Pkcs7Kind::kRsa, content, contentLength, certificate, certificateLength,
                 signature, signatureLength, digestOid, digestOidLength);
}

int parse_pkcs7_signed_data_sm2(const unsigned char* package, int length, char** content, int* contentLength,
                                unsigned char** certificate, int* certificateLength, char** signature,
                                int* signatureLength, char** digestOid, int* digestOidLength) {
  return HandOut(package, length, Pkcs7Kind::kSm2, content, contentLength, certificate, certificateLength,
                 signature, signatureLength, digestOid, digestOidLength);
}

}  // namespace toolkit
