// The decimal number that starts a text, the one such reader of the tree
// (header-only, like the hex codec): the C library's atoi and strtoll rules.
// LeadingNumber<Int>: optional white space (" \t\n\v\f\r"), an optional "+" or
//   "-", then the decimal digits up to the first other character; a text
//   without such digits gives 0, whatever follows them is ignored. A number
//   beyond Int's range gives Int's nearest limit, as strtoll does: with
//   int64_t "-99999999999999999999" gives -9223372036854775808 and
//   "99999999999999999999" 9223372036854775807.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <string_view>

namespace platform {

template <std::signed_integral Int = std::int64_t>
constexpr Int LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulated towards the sign's own limit, which is never passed.
  Int value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const Int digit = static_cast<Int>(text[i] - '0');
    if (negative) {
      if (value < (std::numeric_limits<Int>::min() + digit) / 10) return std::numeric_limits<Int>::min();
      value = static_cast<Int>(value * 10 - digit);
    } else {
      if (value > (std::numeric_limits<Int>::max() - digit) / 10) return std::numeric_limits<Int>::max();
      value = static_cast<Int>(value * 10 + digit);
    }
  }
  return value;
}

}  // namespace platform
