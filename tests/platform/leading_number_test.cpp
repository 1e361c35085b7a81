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

// The two forms differ only before the digits: white space and a sign are
// read in the C library's form and end the number in the digits-alone form.
// Where the digits end is where strtoll's end pointer stands, past every
// digit of a number beyond range too.
TEST(LeadingNumber, FormsAndWhereTheDigitsEnd) {
  using platform::NumberForm;
  using platform::ReadLeadingNumber;
  struct Case {
    const char* text;
    std::int64_t cValue;
    std::size_t cEnd;
    std::int64_t digitsValue;
    std::size_t digitsEnd;
  } cases[] = {
      {"", 0, 0, 0, 0},
      {"x1", 0, 0, 0, 0},
      {"42", 42, 2, 42, 2},
      {"42abc", 42, 2, 42, 2},
      {"007", 7, 3, 7, 3},
      {" 42", 42, 3, 0, 0},
      {"\t\v42", 42, 4, 0, 0},
      {"+42", 42, 3, 0, 0},
      {"-42", -42, 3, 0, 0},
      {"+", 0, 0, 0, 0},
      {" -", 0, 0, 0, 0},
      {"0x10", 0, 1, 0, 1},
      {"99999999999999999999x", INT64_MAX, 20, INT64_MAX, 20},
      {"-99999999999999999999", INT64_MIN, 21, 0, 0},
      {"000000000000000000000000000001", 1, 30, 1, 30},
  };
  for (const Case& c : cases) {
    const auto cLibrary = ReadLeadingNumber(c.text);
    EXPECT_EQ(cLibrary.value, c.cValue) << '"' << c.text << '"';
    EXPECT_EQ(cLibrary.end, c.cEnd) << '"' << c.text << '"';
    char* end = nullptr;
    std::strtoll(c.text, &end, 10);
    EXPECT_EQ(cLibrary.end, static_cast<std::size_t>(end - c.text)) << '"' << c.text << '"';
    const auto digits = ReadLeadingNumber(c.text, NumberForm::kDigitsOnly);
    EXPECT_EQ(digits.value, c.digitsValue) << '"' << c.text << '"';
    EXPECT_EQ(digits.end, c.digitsEnd) << '"' << c.text << '"';
    EXPECT_EQ(LeadingNumber(c.text, NumberForm::kDigitsOnly), c.digitsValue) << '"' << c.text << '"';
  }
  const auto narrow = ReadLeadingNumber<std::int32_t>("-99999999999 tail");
  EXPECT_EQ(narrow.value, INT32_MIN);
  EXPECT_EQ(narrow.end, 12u);
}
