// Hexadecimal text of bytes, the one hex codec of the tree (header-only, so
// that components which must not link the platform library use it too).
// HexDigitValue: the value of one hex digit of either case, -1 for any other
//   character.
// AppendHexByte: appends the two digits of one byte, high digit first, to a
//   narrow or wide text.
// HexText: two digits per byte, high digit first, in the given case; no
//   separators.
// HexBytes: the bytes of a text of hex digit pairs (either case); nullopt for
//   an odd count of characters or any character that is not a hex digit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class HexCase { kLower, kUpper };

constexpr int HexDigitValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

constexpr char HexDigitOf(unsigned value, HexCase letters) {
  return (letters == HexCase::kUpper ? "0123456789ABCDEF" : "0123456789abcdef")[value & 15];
}

template <class Char>
void AppendHexByte(std::basic_string<Char>& out, std::uint8_t byte, HexCase letters) {
  out.push_back(static_cast<Char>(HexDigitOf(byte >> 4, letters)));
  out.push_back(static_cast<Char>(HexDigitOf(byte, letters)));
}

inline std::string HexText(std::span<const std::uint8_t> bytes, HexCase letters) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) AppendHexByte(out, byte, letters);
  return out;
}

// The bytes held as char in a text.
inline std::string HexText(std::string_view bytes, HexCase letters) {
  return HexText(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), letters);
}

inline std::optional<std::vector<std::uint8_t>> HexBytes(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigitValue(static_cast<unsigned char>(text[i]));
    const int low = HexDigitValue(static_cast<unsigned char>(text[i + 1]));
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return out;
}

}  // namespace platform
