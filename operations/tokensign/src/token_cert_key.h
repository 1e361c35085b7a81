// The SM2 public point 04 || X || Y (65 bytes) that a DER certificate
// carries as its subjectPublicKey, read through the bounded certificate
// splitter; nothing when the bytes are not a certificate or the key is not
// an uncompressed 256-bit point.
#pragma once

#include <optional>

#include "toolkit/bytes.h"
#include "toolkit/cert_spans.h"

namespace tokenops {

std::optional<toolkit::Bytes> CertificatePoint(toolkit::ByteView der);

// The certificate's spans; nothing when the splitter refuses the bytes.
std::optional<toolkit::CertificateSpans> SplitCertificate(toolkit::ByteView der);

}  // namespace tokenops
