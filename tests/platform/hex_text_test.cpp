#include <gtest/gtest.h>

#include <openssl/crypto.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hex_text.h"

using platform::HexBytes;
using platform::HexCase;
using platform::HexText;

namespace {

std::vector<std::uint8_t> EveryByte() {
  std::vector<std::uint8_t> bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<std::uint8_t>(b));
  return bytes;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

// Every byte value, both cases, against OpenSSL's own hex writer and reader.
TEST(HexText, EveryByteAsOpenSslWritesAndReadsIt) {
  const std::vector<std::uint8_t> bytes = EveryByte();
  char openssl[513];
  size_t written = 0;
  ASSERT_EQ(OPENSSL_buf2hexstr_ex(openssl, sizeof openssl, &written, bytes.data(), bytes.size(), '\0'), 1);
  const std::string upper(openssl, written - 1);
  EXPECT_EQ(HexText(bytes, HexCase::kUpper), upper);
  EXPECT_EQ(HexText(bytes, HexCase::kLower), Lower(upper));

  for (const std::string& text : {upper, Lower(upper)}) {
    std::vector<std::uint8_t> decoded(bytes.size());
    size_t length = 0;
    ASSERT_EQ(OPENSSL_hexstr2buf_ex(decoded.data(), decoded.size(), &length, text.c_str(), '\0'), 1);
    EXPECT_EQ(length, bytes.size());
    EXPECT_EQ(HexBytes(text), decoded);
  }
}

TEST(HexText, BytesHeldInATextAndWideTexts) {
  EXPECT_EQ(HexText(std::string("\x00\x7f\x80\xff", 4), HexCase::kLower), "007f80ff");
  EXPECT_EQ(HexText(std::string(), HexCase::kUpper), "");
  std::u16string wide = u"#";
  platform::AppendHexByte(wide, 0xA5, HexCase::kUpper);
  EXPECT_EQ(wide, u"#A5");
}

TEST(HexText, RefusesWhatIsNotPairsOfDigits) {
  struct Case {
    const char* text;
    bool accepted;
  } cases[] = {
      {"", true},     {"0aF9", true}, {"0", false},   {"abc", false}, {"0g", false},
      {"g0", false},  {" 00", false}, {"00 ", false}, {"0x00", false}, {"-1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HexBytes(c.text).has_value(), c.accepted) << '"' << c.text << '"';
  EXPECT_EQ(platform::HexDigitValue('/'), -1);
  EXPECT_EQ(platform::HexDigitValue(':'), -1);
  EXPECT_EQ(platform::HexDigitValue('@'), -1);
  EXPECT_EQ(platform::HexDigitValue('G'), -1);
  EXPECT_EQ(platform::HexDigitValue('`'), -1);
  EXPECT_EQ(platform::HexDigitValue('g'), -1);
  EXPECT_EQ(platform::HexDigitValue(u'\uFF10'), -1);  // a fullwidth "0"
}

// The digit of every byte value under each letter rule, as the C library and
// OpenSSL read one character: OpenSSL's hex reader for A-F, strtol in base
// 36 for the letters of percent escapes; the tables agree with the calls.
TEST(HexText, DigitValuesOfEveryByteUnderBothLetterRules) {
  using platform::HexLetters;
  for (int c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_EQ(platform::HexDigitValue(byte), OPENSSL_hexchar2int(byte)) << c;
    const char text[2] = {static_cast<char>(byte), '\0'};
    char* end = nullptr;
    const long base36 = std::strtol(text, &end, 36);
    const int expected = c != 0 && end == text + 1 ? static_cast<int>(base36) : -1;
    EXPECT_EQ(platform::HexDigitValue(byte, HexLetters::kAToZ), expected) << c;
    EXPECT_EQ(platform::kHexDigitTable<HexLetters::kAToF>[byte], platform::HexDigitValue(byte)) << c;
    EXPECT_EQ(platform::kHexDigitTable<HexLetters::kAToZ>[byte], expected) << c;
  }
  EXPECT_EQ(platform::HexDigitValue(u'\uFF41', HexLetters::kAToZ), -1);  // a fullwidth "a"
}

// An odd count of digits: refused as bytes, read as a number's digits (its
// first digit a byte of its own) where the caller asks for that.
TEST(HexText, OddCountRefusedOrFirstDigitAlone) {
  struct Case {
    const char* text;
    std::optional<std::string> alone;  // as hex of the bytes, for kFirstDigitAlone
  } cases[] = {
      {"", ""},           {"f", "0f"},          {"1A2", "01a2"},  {"abc", "0abc"}, {"00C8", "00c8"},
      {"G12", std::nullopt}, {"1G2", std::nullopt}, {"12G", std::nullopt}, {"0", "00"}, {" 1", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto alone = HexBytes(c.text, platform::HexOddCount::kFirstDigitAlone);
    ASSERT_EQ(alone.has_value(), c.alone.has_value()) << '"' << c.text << '"';
    if (alone) {
      EXPECT_EQ(HexText(*alone, HexCase::kLower), *c.alone) << '"' << c.text << '"';
    }
    const bool even = std::string_view(c.text).size() % 2 == 0;
    EXPECT_EQ(HexBytes(c.text, platform::HexOddCount::kRefused), even ? alone : std::nullopt) << '"' << c.text << '"';
    EXPECT_EQ(HexBytes(c.text), HexBytes(c.text, platform::HexOddCount::kRefused));
  }
}
