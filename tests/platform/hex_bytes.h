// Bytes as the DER tests write them: hex text (spaces ignored) into bytes,
// and bytes back into lower-case hex.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "test_support.h"

namespace hexbytes {

using Bytes = std::vector<std::uint8_t>;

inline Bytes FromHexBytes(std::string hex) {
  std::erase(hex, ' ');
  const std::string raw = testsupport::FromHex(hex);
  return Bytes(raw.begin(), raw.end());
}

inline std::string Hex(std::span<const std::uint8_t> bytes) {
  return testsupport::ToHex(std::string(bytes.begin(), bytes.end()));
}

}  // namespace hexbytes
