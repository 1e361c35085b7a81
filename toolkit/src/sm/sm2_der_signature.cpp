#include "sm/sm2_der_signature.h"

#include <cstring>

namespace toolkit::sm2_internal {
namespace {

constexpr unsigned char kSequenceTag = 0x30;
constexpr unsigned char kIntegerTag = 0x02;

// Reads one INTEGER at *pos (below end) into 32 bytes and moves past it.
bool ReadInteger(const unsigned char* der, int* pos, int end, unsigned char out[32]) {
  if (end - *pos < 2 || der[*pos] != kIntegerTag) return false;
  const int length = der[*pos + 1];
  if (length == 0 || (length & 0x80) != 0 || length > end - *pos - 2) return false;
  const unsigned char* value = der + *pos + 2;
  if (length == 33) {
    if (value[0] != 0) return false;
    std::memcpy(out, value + 1, 32);
  } else if (length <= 32) {
    std::memset(out, 0, 32 - length);
    std::memcpy(out + 32 - length, value, length);
  } else {
    return false;
  }
  *pos += 2 + length;
  return true;
}

}  // namespace

bool ReadDerSignature(const unsigned char* signature, int length, unsigned char r[32],
                      unsigned char s[32]) {
  if (signature == nullptr || length < 2 || signature[0] != kSequenceTag) return false;
  const int contents = signature[1];
  if ((contents & 0x80) != 0 || contents > length - 2) return false;
  const int end = 2 + contents;
  int pos = 2;
  return ReadInteger(signature, &pos, end, r) && ReadInteger(signature, &pos, end, s);
}

}  // namespace toolkit::sm2_internal
