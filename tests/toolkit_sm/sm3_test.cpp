// SM3 against the GM/T 0004 examples, `openssl dgst -sm3` and sm-crypto.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "sm_peers.h"
#include "test_support.h"
#include "toolkit/digest_functions.h"
#include "toolkit/sm2/sm3.h"

using testsupport::FromHex;
using testsupport::ShellQuote;
using testsupport::ToHex;

namespace {

std::string Sm3Hex(const std::string& data) {
  unsigned char out[32];
  toolkit::Sm3Digest(data.data(), data.size(), out);
  return ToHex(std::string(reinterpret_cast<char*>(out), 32));
}

// Lengths around every block boundary the padding cares about (55/56 bytes
// left, 64 exactly) and beyond.
std::vector<size_t> InterestingLengths() {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (size_t n : {255, 256, 511, 512, 1000, 1001, 4095, 4096, 4097, 65536, 100000}) {
    lengths.push_back(n);
  }
  return lengths;
}

TEST(Sm3, PublishedExamples) {
  EXPECT_EQ(Sm3Hex("abc"), "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0");
  std::string abcd;
  for (int i = 0; i < 16; ++i) abcd += "abcd";
  EXPECT_EQ(Sm3Hex(abcd), "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732");
}

TEST(Sm3, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  const std::string data = smtest::PatternBytes(1000, 7);
  for (size_t total : {0, 1, 55, 56, 63, 64, 65, 127, 128, 129, 1000}) {
    const std::string message = data.substr(0, total);
    for (size_t piece : {1, 3, 7, 31, 63, 64, 65, 200}) {
      toolkit::Sm3Context context;
      toolkit::Sm3Init(&context);
      for (size_t at = 0; at < message.size(); at += piece) {
        toolkit::Sm3Update(&context, message.data() + at, std::min(piece, message.size() - at));
      }
      unsigned char out[32];
      toolkit::Sm3Final(&context, out);
      EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(out), 32)), Sm3Hex(message))
          << "length " << total << " piece " << piece;
    }
  }
}

TEST(Sm3, AgreesWithOpensslOverATableOfLengths) {
  testsupport::PageFilesDir dir;
  std::string files;
  const std::vector<size_t> lengths = InterestingLengths();
  for (size_t n : lengths) {
    const std::string path = dir / ("m" + std::to_string(n));
    testsupport::WriteFile(path, smtest::PatternBytes(n, static_cast<unsigned>(n)));
    files += " " + ShellQuote(path);
  }
  // -r prints "<digest> *<file>" one line each, in the order given.
  std::istringstream lines(smtest::MustRun("openssl dgst -sm3 -r" + files));
  for (size_t n : lengths) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line.substr(0, 64), Sm3Hex(smtest::PatternBytes(n, static_cast<unsigned>(n))))
        << "length " << n;
  }
}

TEST(Sm3, AgreesWithSmCrypto) {
  REQUIRE_PEER(testsupport::HaveSmCrypto(), "sm-crypto");
  std::vector<std::string> requests;
  std::vector<std::string> messages;
  for (size_t n : {0, 1, 55, 56, 64, 65, 119, 120, 1000, 4097}) {
    messages.push_back(smtest::PatternBytes(n, 3));
    requests.push_back(n == 0 ? "-" : ToHex(messages.back()));
  }
  const std::vector<std::string> answers = smtest::RunSmCrypto("sm_crypto_sm3.js", requests);
  for (size_t i = 0; i < answers.size() && i < messages.size(); ++i) {
    EXPECT_EQ(answers[i], Sm3Hex(messages[i])) << "length " << messages[i].size();
  }
}

// 512 MiB is 2^32 bits: the length in the padded tail needs its upper word.
// The file is sparse (holes read as zeros) with marks at a few offsets, so
// neither side holds it in memory and it costs no disk.
TEST(Sm3, FileOf512MiBCarriesItsFullBitLength) {
  testsupport::PageFilesDir dir;
  const std::string path = dir / "big";
  const off_t size = off_t{512} * 1024 * 1024;
  {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    for (off_t at : {off_t{0}, off_t{4096 * 7 + 5}, size / 2 + 3, size - 1}) {
      const char mark = static_cast<char>(0x5a ^ (at & 0xff));
      ASSERT_EQ(pwrite(fd, &mark, 1, at), 1);
    }
    close(fd);
  }
  const std::string expected = smtest::MustRun("openssl dgst -sm3 -r " + ShellQuote(path)).substr(0, 64);
  EXPECT_EQ(ToHex(toolkit::ToString(toolkit::sm3_file(path, {}, false, corvane::AlwaysGoOn()))), expected);
}

}  // namespace
