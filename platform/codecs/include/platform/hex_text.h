// Hexadecimal text of bytes, the one hex codec of the tree (header-only, so
// that components which must not link the platform library use it too).
// HexDigitValue: the value of one digit of either case, -1 for any other
//   character. HexLetters::kAToF reads hexadecimal digits; kAToZ reads every
//   letter as a digit counting on past F ("G" 16 ... "Z" 35, either case), the
//   rule of the percent escapes of request values.
// HexDigitTable, kHexDigitTable<letters>: HexDigitValue of every byte value
//   under one letter rule, one lookup a digit, for loops over long texts.
// HexDigitOf: the digit of a value's low four bits, in the given case.
// AppendHexByte: appends the two digits of one byte, high digit first, to a
//   narrow or wide text.
// HexText: two digits per byte, high digit first, in the given case; no
//   separators.
// HexBytes: the bytes of a text of hex digit pairs (either case); nullopt for
//   any character that is not a hex digit and, with HexOddCount::kRefused,
//   for an odd count of characters. With kFirstDigitAlone an odd count reads
//   its first digit as a byte of its own, as a number's digits are read
//   ("abc" gives 0a bc).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class HexCase { kLower, kUpper };
enum class HexLetters { kAToF, kAToZ };
enum class HexOddCount { kRefused, kFirstDigitAlone };

constexpr int HexDigitValue(char32_t c, HexLetters letters = HexLetters::kAToF) {
  const char32_t last = letters == HexLetters::kAToZ ? 'z' - 'a' : 'f' - 'a';
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c - 'a' <= last) return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c - 'A' <= last) return static_cast<int>(c - 'A' + 10);
  return -1;
}

struct HexDigitTable {
  signed char value[256];
  constexpr explicit HexDigitTable(HexLetters letters) : value() {
    for (int c = 0; c < 256; ++c) value[c] = static_cast<signed char>(HexDigitValue(static_cast<char32_t>(c), letters));
  }
  constexpr int operator[](unsigned char c) const { return value[c]; }
};

template <HexLetters letters>
inline constexpr HexDigitTable kHexDigitTable{letters};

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

inline std::optional<std::vector<std::uint8_t>> HexBytes(std::string_view text,
                                                          HexOddCount odd = HexOddCount::kRefused) {
  std::size_t i = 0;
  std::vector<std::uint8_t> out;
  if (text.size() % 2 != 0) {
    if (odd == HexOddCount::kRefused) return std::nullopt;
    const int alone = HexDigitValue(static_cast<unsigned char>(text[0]));
    if (alone < 0) return std::nullopt;
    out.reserve(text.size() / 2 + 1);
    out.push_back(static_cast<std::uint8_t>(alone));
    i = 1;
  } else {
    out.reserve(text.size() / 2);
  }
  for (; i < text.size(); i += 2) {
    const int high = HexDigitValue(static_cast<unsigned char>(text[i]));
    const int low = HexDigitValue(static_cast<unsigned char>(text[i + 1]));
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return out;
}

}  // namespace platform
