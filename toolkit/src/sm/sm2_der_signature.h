// Inside the SM2 code only: r and s out of a DER signature
// SEQUENCE { INTEGER r, INTEGER s }, read by der::Cursor under its rules.
// A 33-byte value loses its leading zero byte; shorter values are
// right-aligned into 32 bytes; an empty or longer value is refused. Bytes
// after the SEQUENCE, or after s inside it, are not looked at.
#pragma once

#include <span>

namespace toolkit::sm2_internal {

bool ReadDerSignature(std::span<const unsigned char> signature, unsigned char r[32], unsigned char s[32]);

}  // namespace toolkit::sm2_internal
