// Little-endian 32-bit integers in bytes, the one such codec of the tree
// (header-only, like the hex codec): the files the CryptoAPI stand-ins keep
// (certificate properties, key containers, key-provider information) write
// their identifiers, sizes and counts this way.
// AppendLe32: appends the four bytes of `value`, lowest first, to a byte
//   vector or a string of bytes.
// TakeLe32: reads the four bytes at `at`, lowest first, into `value` and
//   steps `at` past them; false, with `at` and `value` untouched, when fewer
//   than four bytes stand from `at` on (`at` beyond the end included).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

template <class Bytes>
void AppendLe32(Bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<typename Bytes::value_type>((value >> shift) & 0xFF));
}

inline bool TakeLe32(std::span<const std::uint8_t> bytes, std::size_t& at, std::uint32_t& value) {
  if (at > bytes.size() || bytes.size() - at < 4) return false;
  value = std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
          std::uint32_t{bytes[at + 3]} << 24;
  at += 4;
  return true;
}

// The bytes held as char in a text.
inline bool TakeLe32(std::string_view bytes, std::size_t& at, std::uint32_t& value) {
  return TakeLe32(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), at, value);
}

}  // namespace platform
