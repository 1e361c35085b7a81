#include "toolkit/cert_spans.h"

#include "platform/der_cursor.h"

namespace toolkit {
namespace {

// The span of `element`, its offset counted from `base`; false when the
// offset or the length does not fit.
bool SpanOf(const der::Element& element, const unsigned char* base, DerSpan& span) {
  const std::size_t offset = static_cast<std::size_t>(element.contents.data() - base);
  if (offset > INT32_MAX || element.contents.size() > INT32_MAX) return false;
  span.offset = static_cast<int32_t>(offset);
  span.length = static_cast<int32_t>(element.contents.size());
  span.extra = static_cast<int32_t>(element.headerSize() - 2);
  return true;
}

bool Next(der::Cursor& cursor, const unsigned char* base, DerSpan& span, der::Element* element = nullptr) {
  der::Element read;
  if (!cursor.ReadElement(read) || !SpanOf(read, base, span)) return false;
  if (element != nullptr) *element = read;
  return true;
}

// Reads the next element into `span` only when its identifier is `tag`.
bool NextIf(der::Cursor& cursor, std::uint8_t tag, const unsigned char* base, DerSpan& span) {
  std::uint8_t next = 0;
  if (!cursor.PeekTag(next) || next != tag) return true;
  return Next(cursor, base, span);
}

}  // namespace

bool SplitCertificateSpans(std::span<const unsigned char> bytes, CertificateSpans& spans) {
  const unsigned char* certificate = bytes.data();
  spans.certificate = certificate;

  der::Cursor top(bytes);
  der::Element outer;
  if (!top.ReadElement(outer) || outer.whole.size() > INT32_MAX) return false;
  spans.certificateSize = static_cast<int32_t>(outer.whole.size());
  spans.certificateExtra = static_cast<int32_t>(outer.headerSize() - 2);

  der::Cursor cert(outer.contents);
  der::Element tbsElement;
  if (!Next(cert, certificate, spans.tbsCertificate, &tbsElement) ||
      !Next(cert, certificate, spans.signatureAlgorithm) || !Next(cert, certificate, spans.signatureValue)) {
    return false;
  }

  const unsigned char* tbsStart = tbsElement.contents.data();
  der::Cursor tbs(tbsElement.contents);
  der::Element validity;
  der::Element keyInfo;
  DerSpan ignored{};
  if (!NextIf(tbs, 0xA0, tbsStart, spans.version)) return false;
  if (!Next(tbs, tbsStart, spans.serialNumber) || !Next(tbs, tbsStart, spans.tbsSignature) ||
      !Next(tbs, tbsStart, spans.issuer) || !Next(tbs, tbsStart, ignored, &validity) ||
      !Next(tbs, tbsStart, spans.subject) || !Next(tbs, tbsStart, ignored, &keyInfo)) {
    return false;
  }
  if (!NextIf(tbs, 0x81, tbsStart, spans.issuerUniqueID) || !NextIf(tbs, 0x82, tbsStart, spans.subjectUniqueID) ||
      !NextIf(tbs, 0xA3, tbsStart, spans.extensions)) {
    return false;
  }

  der::Cursor times(validity.contents);
  der::Cursor key(keyInfo.contents);
  return Next(times, tbsStart, spans.notBefore) && Next(times, tbsStart, spans.notAfter) &&
         Next(key, tbsStart, spans.publicKeyAlgorithm) && Next(key, tbsStart, spans.subjectPublicKey);
}

}  // namespace toolkit
