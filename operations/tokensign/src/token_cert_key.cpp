#include "token_cert_key.h"

namespace tokenops {

std::optional<toolkit::CertificateSpans> SplitCertificate(toolkit::ByteView der) {
  toolkit::CertificateSpans spans{};
  if (der.empty() || !toolkit::SplitCertificateSpans(der, spans)) return std::nullopt;
  return spans;
}

std::optional<toolkit::Bytes> CertificatePoint(toolkit::ByteView der) {
  const std::optional<toolkit::CertificateSpans> spans = SplitCertificate(der);
  if (!spans) return std::nullopt;
  const toolkit::DerSpan& key = spans->subjectPublicKey;
  if (key.offset < 0 || spans->tbsCertificate.offset < 0) return std::nullopt;
  const std::size_t start = static_cast<std::size_t>(spans->tbsCertificate.offset) + static_cast<std::size_t>(key.offset);
  // The bit string's unused-bits byte, then 04 || X || Y.
  if (key.length != 66 || start + 66 > der.size() || der[start] != 0 || der[start + 1] != 0x04) return std::nullopt;
  return toolkit::Bytes(der.begin() + static_cast<std::ptrdiff_t>(start) + 1,
                        der.begin() + static_cast<std::ptrdiff_t>(start) + 66);
}

}  // namespace tokenops
