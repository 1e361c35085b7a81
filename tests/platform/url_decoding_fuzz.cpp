// Decoding twice, in one pass (64 bytes a step where the processor allows),
// must agree with decoding once applied twice, for any bytes and wherever a
// value stands in its text. The first byte places the value behind that many
// bytes of other text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/percent_coding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string want = platform::UrlDecode(platform::UrlDecode(value));
  if (platform::UrlDecodeTwice(value) != want) __builtin_trap();
  std::string text = std::string(data[0] % 80, '=') + value + "&tail%2541";
  platform::UrlDecodeTwiceInPlace(text, data[0] % 80, value.size());
  if (text != want) __builtin_trap();
  return 0;
}
