// libFuzzer: SM2 verification of outside bytes as a DER signature (and, when
// the input is long enough, as digest and public key too) must never read out
// of bounds and must answer 0 or 1.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "toolkit/sm2/sm2.h"

namespace {

// The base point G: a valid key, so that signatures reach the arithmetic.
const unsigned char kGenerator[65] = {
    0x04, 0x32, 0xc4, 0xae, 0x2c, 0x1f, 0x19, 0x81, 0x19, 0x5f, 0x99, 0x04, 0x46, 0x6a, 0x39,
    0xc9, 0x94, 0x8f, 0xe3, 0x0b, 0xbf, 0xf2, 0x66, 0x0b, 0xe1, 0x71, 0x5a, 0x45, 0x89, 0x33,
    0x4c, 0x74, 0xc7, 0xbc, 0x37, 0x36, 0xa2, 0xf4, 0xf6, 0x77, 0x9c, 0x59, 0xbd, 0xce, 0xe3,
    0x6b, 0x69, 0x21, 0x53, 0xd0, 0xa9, 0x87, 0x7c, 0xc6, 0x2a, 0x47, 0x40, 0x02, 0xdf, 0x32,
    0xe5, 0x21, 0x39, 0xf0, 0xa0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const unsigned char digest[32] = {1, 2, 3};
  int result = toolkit::Sm2VerifyDer({data, size}, digest, kGenerator);
  if (result != 0 && result != 1) std::abort();
  if (size > 97) {
    // digest (32) || key (65) || signature
    result = toolkit::Sm2VerifyDer({data + 97, size - 97}, {data, 32}, {data + 32, 65});
    if (result != 0 && result != 1) std::abort();
  }
  return 0;
}
