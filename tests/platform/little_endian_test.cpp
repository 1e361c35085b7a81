#include <gtest/gtest.h>

#include <openssl/bn.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "platform/ossl_ptr.h"

using platform::AppendLe32;
using platform::TakeLe32;

namespace {

struct Known {
  std::uint32_t value;
  std::array<std::uint8_t, 4> bytes;
};

constexpr Known kKnown[] = {
    {0x00000000u, {0x00, 0x00, 0x00, 0x00}}, {0x00000001u, {0x01, 0x00, 0x00, 0x00}},
    {0x000000FFu, {0xFF, 0x00, 0x00, 0x00}}, {0x00000100u, {0x00, 0x01, 0x00, 0x00}},
    {0x12345678u, {0x78, 0x56, 0x34, 0x12}}, {0x80000000u, {0x00, 0x00, 0x00, 0x80}},
    {0xFFFFFFFEu, {0xFE, 0xFF, 0xFF, 0xFF}}, {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}},
};

// OpenSSL's own little-endian form of a number, four bytes wide.
std::vector<std::uint8_t> OpenSslLe32(std::uint32_t value) {
  ossl::BnPtr bn(BN_new());
  std::vector<std::uint8_t> out(4);
  EXPECT_EQ(BN_set_word(bn.get(), value), 1);
  EXPECT_EQ(BN_bn2lebinpad(bn.get(), out.data(), 4), 4);
  return out;
}

}  // namespace

// Each value's bytes, as written into both byte containers, as OpenSSL lays
// them out, and read back at an offset.
TEST(LittleEndian, KnownValuesWriteAndReadTheirBytes) {
  for (const Known& known : kKnown) {
    SCOPED_TRACE(known.value);
    const std::vector<std::uint8_t> expected(known.bytes.begin(), known.bytes.end());
    std::vector<std::uint8_t> vector{0xAA};
    AppendLe32(vector, known.value);
    EXPECT_EQ(std::vector<std::uint8_t>(vector.begin() + 1, vector.end()), expected);
    EXPECT_EQ(OpenSslLe32(known.value), expected);
    std::string text("x");
    AppendLe32(text, known.value);
    EXPECT_EQ(text.substr(1), std::string(expected.begin(), expected.end()));

    std::size_t at = 1;
    std::uint32_t value = 0;
    ASSERT_TRUE(TakeLe32(vector, at, value));
    EXPECT_EQ(value, known.value);
    EXPECT_EQ(at, 5u);
    at = 1;
    value = 0;
    ASSERT_TRUE(TakeLe32(text, at, value));
    EXPECT_EQ(value, known.value);
    EXPECT_EQ(at, 5u);
  }
}

// A run of values written one after another reads back in order and ends
// exactly at the end of the bytes.
TEST(LittleEndian, RunOfValuesRoundTrips) {
  std::vector<std::uint8_t> bytes;
  for (const Known& known : kKnown) AppendLe32(bytes, known.value);
  std::size_t at = 0;
  for (const Known& known : kKnown) {
    std::uint32_t value = 0;
    ASSERT_TRUE(TakeLe32(bytes, at, value));
    EXPECT_EQ(value, known.value);
  }
  EXPECT_EQ(at, bytes.size());
  std::uint32_t value = 7;
  EXPECT_FALSE(TakeLe32(bytes, at, value));
  EXPECT_EQ(value, 7u);
}

// Fewer than four bytes from the offset, or an offset beyond the end, read
// nothing and move nothing.
TEST(LittleEndian, ShortBytesAreRefusedUntouched) {
  const std::vector<std::uint8_t> bytes{1, 2, 3, 4, 5, 6};
  const struct {
    std::size_t at;
  } cases[] = {{3}, {4}, {5}, {6}, {7}, {std::numeric_limits<std::size_t>::max()},
               {std::numeric_limits<std::size_t>::max() - 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    std::size_t at = c.at;
    std::uint32_t value = 0xDEADBEEFu;
    EXPECT_FALSE(TakeLe32(bytes, at, value));
    EXPECT_FALSE(TakeLe32(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), at, value));
    EXPECT_EQ(at, c.at);
    EXPECT_EQ(value, 0xDEADBEEFu);
  }
  std::size_t at = 2;
  std::uint32_t value = 0;
  EXPECT_TRUE(TakeLe32(bytes, at, value));
  EXPECT_EQ(value, 0x06050403u);
  std::size_t none = 0;
  EXPECT_FALSE(TakeLe32(std::string_view(), none, value));
}
