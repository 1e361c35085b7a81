// Inside the SM3 and SM4 code only: 32-bit words read from and written to
// big-endian bytes, as both algorithms define their data.
#pragma once

#include <cstdint>

namespace toolkit::sm_internal {

inline uint32_t LoadBig(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline void StoreBig(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

}  // namespace toolkit::sm_internal
