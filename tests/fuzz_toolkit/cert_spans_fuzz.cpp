// Arbitrary bytes as a certificate: the splitter must fail or return spans
// that lie within the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "toolkit/cert_spans.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that any read past the end is caught.
  std::vector<unsigned char> copy(data, data + size);
  toolkit::CertificateSpans spans{};
  if (!toolkit::SplitCertificateSpans(copy, spans)) return 0;
  const auto inside = [&](const toolkit::DerSpan& s, int64_t base) {
    const int64_t start = base + s.offset;
    if (start < 0 || s.length < 0 || start + s.length > static_cast<int64_t>(size)) std::abort();
  };
  inside(spans.tbsCertificate, 0);
  inside(spans.signatureAlgorithm, 0);
  inside(spans.signatureValue, 0);
  const int64_t tbs = spans.tbsCertificate.offset;
  for (const auto* s : {&spans.serialNumber, &spans.tbsSignature, &spans.issuer, &spans.notBefore, &spans.notAfter,
                        &spans.subject, &spans.publicKeyAlgorithm, &spans.subjectPublicKey}) {
    inside(*s, tbs);
  }
  if (spans.certificateSize < 0 || static_cast<size_t>(spans.certificateSize) > size) std::abort();
  return 0;
}
