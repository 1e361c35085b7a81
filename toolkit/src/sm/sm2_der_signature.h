// Inside the SM2 code only: r and s out of a DER signature
// SEQUENCE { INTEGER r, INTEGER s } with one-byte lengths. A 33-byte value
// loses its leading zero byte; shorter values are right-aligned into 32 bytes.
// Never reads past `length`.
#pragma once

namespace toolkit::sm2_internal {

bool ReadDerSignature(const unsigned char* signature, int length, unsigned char r[32],
                      unsigned char s[32]);

}  // namespace toolkit::sm2_internal
