// The decimal number that starts a text, the one such reader of the tree
// (header-only, like the hex codec), in two forms of number:
// NumberForm::kCLibrary, the C library's atoi and strtoll rules: optional
//   white space (" \t\n\v\f\r"), an optional "+" or "-", then the decimal
//   digits up to the first other character.
// NumberForm::kDigitsOnly: the digits alone, as a protocol field writes a
//   count (HTTP's Content-Length): no white space, no sign.
// LeadingNumber<Int>: the number; a text without such digits gives 0,
//   whatever follows them is ignored. A number beyond Int's range gives Int's
//   nearest limit, as strtoll does: with int64_t "-99999999999999999999"
//   gives -9223372036854775808 and "99999999999999999999"
//   9223372036854775807.
// ReadLeadingNumber<Int>: the number and `end`, where its digits end in the
//   text (past all of them, a number beyond range included), or 0 when there
//   are none, as strtoll's end pointer; a caller that takes only a text of
//   digits alone compares it with the text's size, and counts digits by it.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace platform {

enum class NumberForm { kCLibrary, kDigitsOnly };

template <std::signed_integral Int>
struct LeadingNumberRead {
  Int value = 0;
  std::size_t end = 0;
};

template <std::signed_integral Int = std::int64_t>
constexpr LeadingNumberRead<Int> ReadLeadingNumber(std::string_view text, NumberForm form = NumberForm::kCLibrary) {
  std::size_t i = 0;
  bool negative = false;
  if (form == NumberForm::kCLibrary) {
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  }
  const std::size_t first = i;
  // Accumulated towards the sign's own limit, which is never passed; a
  // number beyond it stays at the limit while its digits are passed over.
  Int value = 0;
  bool atLimit = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (atLimit) continue;
    const Int digit = static_cast<Int>(text[i] - '0');
    if (negative) {
      if (value < (std::numeric_limits<Int>::min() + digit) / 10) {
        value = std::numeric_limits<Int>::min();
        atLimit = true;
      } else {
        value = static_cast<Int>(value * 10 - digit);
      }
    } else {
      if (value > (std::numeric_limits<Int>::max() - digit) / 10) {
        value = std::numeric_limits<Int>::max();
        atLimit = true;
      } else {
        value = static_cast<Int>(value * 10 + digit);
      }
    }
  }
  return {value, i == first ? 0 : i};
}

template <std::signed_integral Int = std::int64_t>
constexpr Int LeadingNumber(std::string_view text, NumberForm form = NumberForm::kCLibrary) {
  return ReadLeadingNumber<Int>(text, form).value;
}

}  // namespace platform
