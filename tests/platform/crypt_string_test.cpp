#include <gtest/gtest.h>

#include <string>

#include "platform/capi/crypt_string.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"

namespace {

// The bytes of `text` as CRYPT_STRING_BASE64 reads it; "refused" with
// ERROR_INVALID_DATA.
std::string Decode(const std::string& text, DWORD flags = CRYPT_STRING_BASE64) {
  DWORD size = 0;
  if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), flags, nullptr, &size, nullptr,
                            nullptr)) {
    return GetLastError() == ERROR_INVALID_DATA ? "refused" : "other error";
  }
  std::string bytes(size, '\0');
  if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), flags,
                            reinterpret_cast<BYTE*>(bytes.data()), &size, nullptr, nullptr)) {
    return "second call failed";
  }
  return bytes.substr(0, size);
}

}  // namespace

// Bare Base64 between blanks, its fill only at the end and optional there.
TEST(CryptStringToBinary, Base64Rules) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"YWJj", "abc"},
      {"YWI=", "ab"},
      {"YQ==", "a"},
      {"YWI", "ab"},  // the last group's fill may be left out
      {"YQ", "a"},
      {" Y W\r\nJ j\t", "abc"},
      {"YQ==\r\n", "a"},
      {"YWJjZGVm\nZ2g=", "abcdefgh"},
      {"", "refused"},  // nothing decoded
      {"Y", "refused"},
      {"YWJjY", "refused"},
      {"YQ=", "refused"},
      {"Y===", "refused"},
      {"=YWJ", "refused"},
      {"YQ==YWJj", "refused"},  // nothing after the fill
      {"YQ===", "refused"},
      {"YW=j", "refused"},
      {"YWJj!", "refused"},  // only blanks between the characters
      {"YW-_", "refused"},   // no URL-safe alphabet
      {"YWJj\x01", "refused"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.text), c.expected) << '"' << c.text << '"';
}

TEST(CryptStringToBinary, HeaderLinesAndBufferSizes) {
  const std::string pem = "-----BEGIN CERTIFICATE-----\nYWJj\nZA==\n-----END CERTIFICATE-----\n";
  EXPECT_EQ(Decode(pem, CRYPT_STRING_BASE64HEADER), "abcd");
  EXPECT_EQ(Decode(pem, CRYPT_STRING_BASE64_ANY), "abcd");
  EXPECT_EQ(Decode(pem, CRYPT_STRING_BASE64), "refused");
  EXPECT_EQ(Decode("YWJj", CRYPT_STRING_BASE64HEADER), "refused");

  DWORD size = 2;
  BYTE small[2];
  EXPECT_FALSE(CryptStringToBinaryA("YWJj", 0, CRYPT_STRING_BASE64, small, &size, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(size, 3u);
}
