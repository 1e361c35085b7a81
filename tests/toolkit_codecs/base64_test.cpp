#include "toolkit/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec_test_util.h"
#include "corvane/failure.h"
#include "test_support.h"

using codectest::RandomBytes;
using codectest::U;
using testsupport::RunCommand;
using toolkit::DecodeBase64;
using toolkit::EncodeBase64;

namespace {

std::string Encode(const std::string& data, int wrap) {
  return EncodeBase64(toolkit::AsBytes(data), wrap == 1);
}

// Decodes; returns the code and the bytes (none on failure).
std::pair<int, std::string> Decode(const std::string& text) {
  std::string out;
  const int rc = corvane::CodeOf([&] { out = toolkit::ToString(DecodeBase64(text)); });
  return {rc, out};
}

std::string UrlSafe(std::string text) {
  toolkit::ReplaceChar(text, '+', '-');
  toolkit::ReplaceChar(text, '/', '_');
  return text;
}

const std::vector<size_t> kLengths = {1, 2, 3, 4, 5, 47, 48, 49, 50, 95, 96, 97, 190, 191, 192, 1000, 4099};

}  // namespace

TEST(Base64, WrappedAndUnwrappedMatchOpensslBothWays) {
  for (size_t len : kLengths) {
    SCOPED_TRACE(len);
    const std::string data = RandomBytes(len, static_cast<uint32_t>(len));
    const auto wrapped = RunCommand("openssl base64", data);
    const auto single = RunCommand("openssl base64 -A", data);
    ASSERT_EQ(wrapped.exitCode, 0);
    ASSERT_EQ(single.exitCode, 0);
    EXPECT_EQ(Encode(data, 1), wrapped.output);
    EXPECT_EQ(Encode(data, 0), single.output);  // -A prints no final line feed
    EXPECT_EQ(Decode(wrapped.output), std::make_pair(0, data));
    const auto back = RunCommand("openssl base64 -d", Encode(data, 1));
    EXPECT_EQ(back.output, data);
  }
}

TEST(Base64, UrlSafeFormMatchesBasencBothWays) {
  for (size_t len : kLengths) {
    SCOPED_TRACE(len);
    const std::string data = RandomBytes(len, static_cast<uint32_t>(len * 7 + 1));
    const auto peer = RunCommand("basenc --base64url -w0", data);
    ASSERT_EQ(peer.exitCode, 0);
    EXPECT_EQ(UrlSafe(Encode(data, 0)), peer.output);
    std::string text = peer.output;
    toolkit::ReplaceChar(text, '-', '+');
    toolkit::ReplaceChar(text, '_', '/');
    EXPECT_EQ(Decode(text), std::make_pair(0, data));
    EXPECT_EQ(RunCommand("basenc --base64url -d", UrlSafe(Encode(data, 0))).output, data);
    // Decoded into the text's own storage, and encoded in pieces of whole
    // groups appended one after another.
    std::string inPlace = peer.output;
    toolkit::DecodeUrlSafeBase64InPlace(inPlace);
    EXPECT_EQ(inPlace, data);
    std::string pieces = "held";
    for (size_t at = 0; at < len; at += 48) {
      toolkit::AppendUrlSafeBase64(toolkit::AsBytes(std::string_view(data).substr(at, 48)), pieces);
    }
    EXPECT_EQ(pieces, "held" + peer.output);
  }
}

// Bytes lying at the tail of their own text (and as far forward as the rule
// lets them) come out as the peers' text, in both alphabets.
TEST(Base64, EncodesInPlaceFromWithinItsOwnText) {
  for (size_t len : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5}, size_t{6}, size_t{7},
                     size_t{47}, size_t{1000}, size_t{4099}, size_t{65537}}) {
    SCOPED_TRACE(len);
    const std::string data = RandomBytes(len, static_cast<uint32_t>(len * 3 + 5));
    const auto standard = RunCommand("openssl base64 -A", data);
    const auto urlSafe = RunCommand("basenc --base64url -w0", data);
    ASSERT_EQ(standard.exitCode, 0);
    ASSERT_EQ(urlSafe.exitCode, 0);
    const size_t encoded = (len + 2) / 3 * 4;
    for (const size_t from : {encoded - std::min(encoded, len), len / 3}) {
      SCOPED_TRACE(from);
      for (const bool url : {false, true}) {
        std::string text(std::max(encoded, from + len), '#');
        text.replace(from, len, data);
        toolkit::EncodeBase64InPlace(text, from, len, url);
        EXPECT_EQ(text, url ? urlSafe.output : standard.output);
      }
    }
  }
  // Bytes further forward would be overwritten before they are read.
  std::string text(16, 'x');
  EXPECT_EQ(corvane::CodeOf([&] { toolkit::EncodeBase64InPlace(text, 2, 9, false); }),
            static_cast<int>(corvane::ErrorCode::kBase64Encode));
  EXPECT_EQ(corvane::CodeOf([&] { toolkit::EncodeBase64InPlace(text, 10, 9, false); }),
            static_cast<int>(corvane::ErrorCode::kBase64Encode));
}

TEST(Base64, WrapLengths) {
  struct Case {
    size_t bytes;
    int outLength;
  } cases[] = {{0, 1}, {3, 5}, {48, 65}, {49, 70}, {96, 130}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string text = Encode(std::string(c.bytes, 'x'), 1);
    EXPECT_EQ(static_cast<int>(text.size()), c.outLength);
    EXPECT_EQ(text.back(), '\n');
  }
  EXPECT_EQ(Encode("abc", 1), "YWJj\n");
  EXPECT_EQ(Encode("", 0), "");
}

TEST(Base64, DecoderSkipsForeignCharactersAndStopsAtFill) {
  struct Case {
    std::string text;
    int code;
    std::string bytes;
  } cases[] = {
      {"YWJj", 0, "abc"},
      {"Y\r\nW*J j\n", 0, "abc"},       // line breaks, "*" and blanks skipped
      {"-_YW.Jj!", 0, "abc"},          // URL-safe letters are foreign here
      {"YQ==", 0, "a"},
      {"YWI=", 0, "ab"},
      {"YQ==YWJj", 0, "a"},            // nothing after the fill is read
      {"YWI=YWJj", 0, "ab"},
      {"YQ", -20002, ""},              // incomplete last group
      {"YWJjY", -20002, ""},
      {"YWJjYWI", -20002, ""},
      {"=YWJ", -20002, ""},            // fill in the first place
      {"Y=WJ", -20002, ""},            // fill in the second place
      {"YW=J", -20002, ""},            // fill in the third place without a fourth
      {"YWJj=AAA", -20002, ""},
      {"", 0, ""},
      {"\n\n", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Decode(c.text), std::make_pair(c.code, c.bytes));
  }
}

TEST(Base64, ReplaceCharRespectsTheSpan) {
  std::string text = "a+b+c+";
  toolkit::ReplaceChar(std::span<char>(text).first(4), '+', '-');
  EXPECT_EQ(text, "a-b-c+");
  toolkit::ReplaceChar(std::span<char>(), '+', '-');
  EXPECT_EQ(text, "a-b-c+");
}

// The wire form: URL-safe letters either way.
TEST(Base64, UrlSafeForm) {
  EXPECT_EQ(toolkit::EncodeUrlSafeBase64(std::string("\xfb\xff", 2)), "-_8=");
  EXPECT_EQ(toolkit::ToString(toolkit::DecodeUrlSafeBase64("-_8=")), std::string("\xfb\xff", 2));
  EXPECT_EQ(toolkit::ToString(toolkit::DecodeUrlSafeBase64("+/8=")), std::string("\xfb\xff", 2));
  EXPECT_EQ(corvane::CodeOf([] { toolkit::DecodeUrlSafeBase64("-_8"); }), -20002);
}

// Long texts mix whole groups of plain letters with characters the decoder
// must look at one by one; wherever those stand, the rules stay the same.
TEST(Base64, LongTextsKeepTheRulesWhereverForeignCharactersAndFillStand) {
  const std::string data = RandomBytes(3000, 7);
  const std::string text = Encode(data, 0);  // 4000 letters, no fill
  auto with = [&](size_t at, const std::string& inserted) {
    return text.substr(0, at) + inserted + text.substr(at);
  };
  struct Case {
    std::string text;
    int code;
    std::string bytes;
  } cases[] = {
      {text, 0, data},
      {Encode(data, 1), 0, data},                              // a line feed every 64 letters
      {with(1001, "*"), 0, data},                              // inside a group
      {with(1001, "\r\n").insert(2002, " "), 0, data},  // two places, groups shifted between
      {text + "YQ==" + text, 0, data + "a"},                   // nothing after the fill is read
      {with(1002, "="), -20002, ""},  // fill in a group's third place, then a letter
      {with(1000, "="), -20002, ""},                           // fill first in a group
      {text.substr(0, 3999), -20002, ""},                      // incomplete last group
      {with(3997, "\n").substr(0, 4000), -20002, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(Decode(c.text), std::make_pair(c.code, c.bytes));
    // The same in the text's own storage.
    std::string inPlace = c.text;
    EXPECT_EQ(corvane::CodeOf([&] { toolkit::DecodeUrlSafeBase64InPlace(inPlace); }), c.code);
    if (c.code == 0) {
      EXPECT_EQ(inPlace, c.bytes);
    }
  }
  // The wire form reads both alphabets, mixed, and skips the same characters.
  const std::string urlSafe = UrlSafe(Encode(data, 1));
  std::string mixed = urlSafe.substr(0, 2000) + Encode(data, 1).substr(2000);
  EXPECT_EQ(toolkit::ToString(toolkit::DecodeUrlSafeBase64(mixed)), data);
  EXPECT_EQ(toolkit::EncodeUrlSafeBase64(data), UrlSafe(text));
}

// Whole blocks may be encoded many bytes at a time, the rest group by group:
// every length from empty to several blocks and a long text, with every byte
// value at every place of a group, must give OpenSSL's text in both
// alphabets, wrapped and not.
TEST(Base64, EveryLengthAndByteMatchesOpensslEncodeBlock) {
  auto opensslText = [](const std::string& data) {
    std::string text(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), U(data),
                                        static_cast<int>(data.size()));
    text.resize(static_cast<size_t>(written));
    return text;
  };
  std::string allBytes;
  for (int round = 0; round < 3; ++round) {
    for (int b = 0; b < 256; ++b) allBytes.push_back(static_cast<char>(b));
    allBytes.push_back('x');  // shifts each byte to the next place of a group
  }
  std::vector<std::string> inputs;
  for (size_t len = 0; len <= 200; ++len) inputs.push_back(RandomBytes(len, static_cast<uint32_t>(len + 11)));
  for (size_t len = 0; len <= allBytes.size(); len += 7) inputs.push_back(allBytes.substr(0, len));
  inputs.push_back(RandomBytes(1 << 20, 5));
  for (const std::string& data : inputs) {
    SCOPED_TRACE(data.size());
    const std::string expected = opensslText(data);
    ASSERT_EQ(Encode(data, 0), expected);
    ASSERT_EQ(toolkit::EncodeUrlSafeBase64(data), UrlSafe(expected));
    std::string wrapped;
    for (size_t at = 0; at < expected.size(); at += 64) wrapped += expected.substr(at, 64) + "\n";
    ASSERT_EQ(Encode(data, 1), data.empty() ? "\n" : wrapped);
  }
}
