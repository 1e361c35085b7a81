// libFuzzer: the same bytes go to every DER reader of the product, and each
// must answer as der::Cursor does on the elements it reads. The certificate
// splitter and the SM2 signature reader accept exactly what the cursor reads
// in their shape, and report the cursor's elements; the CryptoAPI
// certificate decoder accepts only what the cursor reads as a SEQUENCE and
// the splitter as a certificate; keyhold's readers are compared in
// keyhold_readers.cpp. Any disagreement aborts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "keyhold_readers.h"
#include "platform/capi/cert_context.h"
#include "platform/der_cursor.h"
#include "toolkit/cert_spans.h"
#include "toolkit/sm2/sm2_der.h"

namespace {

using Span = std::span<const std::uint8_t>;

void Require(bool holds) {
  if (!holds) std::abort();
}

// The cursor reads the shape of a certificate: SEQUENCE-like outer element
// holding TBS, algorithm and signature; inside the TBS an optional [0], six
// fields, optional [1] [2] [3]; two times in the validity and two parts in
// the key. Identifiers other than the optional ones are not compared.
struct CertificateWalk {
  der::Element outer, tbs, algorithm, signature, version, serial, tbsSignature, issuer, validity, subject, key;
  der::Element notBefore, notAfter, keyAlgorithm, keyBits;
};

bool ReadOptional(der::Cursor& cursor, std::uint8_t tag, der::Element& out) {
  std::uint8_t next = 0;
  return !cursor.PeekTag(next) || next != tag || cursor.ReadElement(out);
}

std::optional<CertificateWalk> WalkCertificate(Span bytes) {
  CertificateWalk w;
  der::Cursor top(bytes);
  if (!top.ReadElement(w.outer)) return std::nullopt;
  der::Cursor cert(w.outer.contents);
  if (!cert.ReadElement(w.tbs) || !cert.ReadElement(w.algorithm) || !cert.ReadElement(w.signature)) {
    return std::nullopt;
  }
  der::Cursor tbs(w.tbs.contents);
  der::Element ignored;
  if (!ReadOptional(tbs, 0xA0, w.version)) return std::nullopt;
  for (der::Element* field : {&w.serial, &w.tbsSignature, &w.issuer, &w.validity, &w.subject, &w.key}) {
    if (!tbs.ReadElement(*field)) return std::nullopt;
  }
  if (!ReadOptional(tbs, 0x81, ignored) || !ReadOptional(tbs, 0x82, ignored) || !ReadOptional(tbs, 0xA3, ignored)) {
    return std::nullopt;
  }
  der::Cursor times(w.validity.contents);
  der::Cursor key(w.key.contents);
  if (!times.ReadElement(w.notBefore) || !times.ReadElement(w.notAfter) || !key.ReadElement(w.keyAlgorithm) ||
      !key.ReadElement(w.keyBits)) {
    return std::nullopt;
  }
  return w;
}

// A span reports the element the cursor read at the same place.
void RequireSameElement(const toolkit::DerSpan& span, const std::uint8_t* base, const der::Element& element) {
  Require(base + span.offset == element.contents.data());
  Require(static_cast<std::size_t>(span.length) == element.contents.size());
  Require(static_cast<std::size_t>(span.extra) + 2 == element.headerSize());
}

bool CheckCertificateSpans(Span bytes) {
  toolkit::CertificateSpans spans{};
  const bool accepted = toolkit::SplitCertificateSpans(bytes, spans);
  const std::optional<CertificateWalk> walk = WalkCertificate(bytes);
  Require(accepted == walk.has_value());
  if (!accepted) return false;
  Require(static_cast<std::size_t>(spans.certificateSize) == walk->outer.whole.size());
  const std::uint8_t* certificate = bytes.data();
  RequireSameElement(spans.tbsCertificate, certificate, walk->tbs);
  RequireSameElement(spans.signatureAlgorithm, certificate, walk->algorithm);
  RequireSameElement(spans.signatureValue, certificate, walk->signature);
  const std::uint8_t* tbs = walk->tbs.contents.data();
  RequireSameElement(spans.serialNumber, tbs, walk->serial);
  RequireSameElement(spans.tbsSignature, tbs, walk->tbsSignature);
  RequireSameElement(spans.issuer, tbs, walk->issuer);
  RequireSameElement(spans.subject, tbs, walk->subject);
  RequireSameElement(spans.notBefore, tbs, walk->notBefore);
  RequireSameElement(spans.notAfter, tbs, walk->notAfter);
  RequireSameElement(spans.publicKeyAlgorithm, tbs, walk->keyAlgorithm);
  RequireSameElement(spans.subjectPublicKey, tbs, walk->keyBits);
  return true;
}

// The value of an INTEGER as the SM2 reader takes it: 1 to 32 bytes, or 33
// with a leading zero, right-aligned into 32 bytes.
std::optional<std::vector<std::uint8_t>> Sm2Value(const der::Element& integer) {
  Span value = integer.contents;
  if (value.size() == 33 && value[0] == 0) value = value.subspan(1);
  if (value.empty() || value.size() > 32) return std::nullopt;
  std::vector<std::uint8_t> out(32 - value.size(), 0);
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

void CheckSm2Signature(Span bytes) {
  const std::optional<toolkit::Bytes> raw = toolkit::Sm2SignatureFromDer(bytes);
  der::Cursor top(bytes);
  der::Element sequence, r, s;
  std::optional<std::vector<std::uint8_t>> rValue, sValue;
  if (top.ReadElement(der::kTagSequence, sequence)) {
    der::Cursor values(sequence.contents);
    if (values.ReadElement(der::kTagInteger, r) && (rValue = Sm2Value(r)) && values.ReadElement(der::kTagInteger, s)) {
      sValue = Sm2Value(s);
    }
  }
  Require(raw.has_value() == (rValue.has_value() && sValue.has_value()));
  if (!raw) return;
  Require(std::equal(rValue->begin(), rValue->end(), raw->begin()));
  Require(std::equal(sValue->begin(), sValue->end(), raw->begin() + 32));
  // What the writer makes of the values reads back to them.
  Require(toolkit::Sm2SignatureFromDer(toolkit::Sm2SignatureDer(*raw)) == raw);
}

void CheckCapiCertificate(Span bytes, bool splitterAccepts) {
  PCCERT_CONTEXT context = CertCreateCertificateContext(X509_ASN_ENCODING, bytes.data(),
                                                        static_cast<DWORD>(bytes.size()));
  if (context == nullptr) return;
  CertFreeCertificateContext(context);
  der::Cursor top(bytes);
  der::Element outer;
  Require(top.ReadElement(der::kTagSequence, outer));
  Require(splitterAccepts);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 16) return 0;
  // An exact-size copy, so that any read past the end is caught.
  const std::vector<std::uint8_t> copy(data, data + size);
  const Span bytes(copy);
  const bool splitterAccepts = CheckCertificateSpans(bytes);
  CheckSm2Signature(bytes);
  CheckCapiCertificate(bytes, splitterAccepts);
  derfuzz::CheckKeyholdReaders(bytes);
  return 0;
}
