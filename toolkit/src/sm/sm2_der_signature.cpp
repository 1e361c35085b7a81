#include "sm/sm2_der_signature.h"

#include <cstring>

#include "platform/der_cursor.h"
#include "toolkit/sm2/sm2_der.h"

namespace toolkit::sm2_internal {
namespace {

// Reads the next INTEGER into 32 bytes.
bool ReadInteger(der::Cursor& cursor, unsigned char out[32]) {
  der::Element integer;
  if (!cursor.ReadElement(der::kTagInteger, integer)) return false;
  std::span<const unsigned char> value = integer.contents;
  if (value.size() == 33) {
    if (value[0] != 0) return false;
    value = value.subspan(1);
  }
  if (value.empty() || value.size() > 32) return false;
  std::memset(out, 0, 32 - value.size());
  std::memcpy(out + 32 - value.size(), value.data(), value.size());
  return true;
}

}  // namespace

bool ReadDerSignature(std::span<const unsigned char> signature, unsigned char r[32], unsigned char s[32]) {
  der::Cursor top(signature);
  der::Element sequence;
  if (!top.ReadElement(der::kTagSequence, sequence)) return false;
  der::Cursor values(sequence.contents);
  return ReadInteger(values, r) && ReadInteger(values, s);
}

}  // namespace toolkit::sm2_internal

namespace toolkit {

std::optional<Bytes> Sm2SignatureFromDer(ByteView der) {
  Bytes raw(64);
  if (!sm2_internal::ReadDerSignature(der, raw.data(), raw.data() + 32)) return std::nullopt;
  return raw;
}

}  // namespace toolkit
