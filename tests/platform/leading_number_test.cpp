#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/leading_number.h"

using platform::LeadingNumber;

namespace {

// The C library's reading of the same text, clamped to Int as atoi would be
// if it saturated.
template <class Int>
Int CLibrary(const std::string& text) {
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value < std::numeric_limits<Int>::min()) return std::numeric_limits<Int>::min();
  if (value > std::numeric_limits<Int>::max()) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

}  // namespace

// Every page number, the INI integers and the declared numbers of the
// extension calls are read this way: the same answer as strtoll, overflow
// included, for the 64-bit and the 32-bit reading.
TEST(LeadingNumber, ReadsAsTheCLibraryDoes) {
  struct Case {
    const char* text;
    std::int64_t expected;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"+", 0},
      {"+-1", 0},
      {"- 1", 0},
      {"42", 42},
      {"  \t\n\v\f\r+42abc", 42},
      {"-12x", -12},
      {"007", 7},
      {"1 2", 1},
      {"0x10", 0},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MAX},
      {"99999999999999999999", INT64_MAX},
      {"-9223372036854775807", -INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775809", INT64_MIN},
      {"-99999999999999999999", INT64_MIN},
      {"000000000000000000000000000001", 1},
      {"2147483647", 2147483647},
      {"2147483648", 2147483648},
      {"-2147483648", -2147483648LL},
      {"-2147483649", -2147483649LL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LeadingNumber(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(LeadingNumber(c.text), CLibrary<std::int64_t>(c.text)) << '"' << c.text << '"';
    EXPECT_EQ(LeadingNumber<std::int32_t>(c.text), CLibrary<std::int32_t>(c.text)) << '"' << c.text << '"';
  }
}

TEST(LeadingNumber, StopsAtTheEndOfTheView) {
  const std::string text = "12345";
  EXPECT_EQ(LeadingNumber(std::string_view(text).substr(0, 3)), 123);
  EXPECT_EQ(LeadingNumber(std::string_view("7\0" "8", 3)), 7);
}
