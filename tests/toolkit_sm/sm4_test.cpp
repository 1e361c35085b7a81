// SM4 against the GM/T 0002 example, `openssl enc -sm4-ecb/-sm4-cbc` (same
// PKCS#7 padding) and sm-crypto.
#include <gtest/gtest.h>

#include <cstring>

#include "sm_peers.h"
#include "test_support.h"
#include "toolkit/sm2/sm4.h"

using testsupport::FromHex;
using testsupport::ShellQuote;
using testsupport::ToHex;

namespace {

using smtest::Bytes;
using smtest::View;
using smtest::Writable;

const std::string kKey = FromHex("0123456789abcdeffedcba9876543210");
const std::string kIv = FromHex("000102030405060708090a0b0c0d0e0f");

std::string Encrypt(const std::string& plain, bool cbc, const std::string& key = kKey) {
  std::string out(toolkit::Sm4PaddedLength(plain.size()), '\0');
  const bool done = cbc ? toolkit::Sm4CbcEncrypt(View(plain), Writable(out), View(key), View(kIv))
                        : toolkit::Sm4EcbEncrypt(View(plain), Writable(out), View(key));
  EXPECT_TRUE(done);
  return out;
}

const size_t kLengths[] = {0, 1, 15, 16, 17, 31, 32, 33, 100, 1000, 4096};

TEST(Sm4, PublishedExampleAndItsMillionFoldIteration) {
  toolkit::Sm4Key schedule;
  toolkit::Sm4KeySchedule(Bytes(kKey), &schedule);
  unsigned char block[16];
  std::memcpy(block, kKey.data(), 16);  // the example's plaintext equals its key
  toolkit::Sm4EncryptBlock(schedule, block, block);
  EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(block), 16)), "681edf34d206965e86b3e94f536e4246");
  toolkit::Sm4DecryptBlock(schedule, block, block);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 16), kKey);
  for (int i = 0; i < 1000000; ++i) toolkit::Sm4EncryptBlock(schedule, block, block);
  EXPECT_EQ(ToHex(std::string(reinterpret_cast<char*>(block), 16)), "595298c7c6fd271f0402f804c33d3f66");
}

TEST(Sm4, EcbExampleIsFollowedByOneBlockOfFill) {
  const std::string out = Encrypt(kKey, false);
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(ToHex(out.substr(0, 16)), "681edf34d206965e86b3e94f536e4246");
  EXPECT_EQ(out.substr(16), Encrypt("", false));
}

TEST(Sm4, OutputLengthsAndFill) {
  EXPECT_EQ(Encrypt(std::string(16, 'a'), false).size(), 32u);
  EXPECT_EQ(Encrypt(std::string(15, 'a'), true).size(), 16u);
  // An empty message is one block of sixteen bytes of 16 (XORed with the IV in CBC).
  EXPECT_EQ(Encrypt("", false), Encrypt(std::string(16, '\x10'), false).substr(0, 16));
  std::string filledIv(16, '\0');
  for (int i = 0; i < 16; ++i) filledIv[i] = static_cast<char>(kIv[i] ^ 0x10);
  EXPECT_EQ(Encrypt("", true), Encrypt(filledIv, false).substr(0, 16));
}

TEST(Sm4, RefusesBadArgumentsWithoutWriting) {
  const std::string plain(20, 'p');
  for (size_t keyLength : {0, 15, 17, 32}) {
    const std::string key(keyLength, 'k');
    std::string out(32, '\x77');
    EXPECT_FALSE(toolkit::Sm4EcbEncrypt(View(plain), Writable(out), View(key)));
    EXPECT_FALSE(toolkit::Sm4CbcEncrypt(View(plain), Writable(out), View(key), View(kIv)));
    EXPECT_EQ(out, std::string(32, '\x77'));
  }
  // IVs of a wrong size and outputs shorter than the padded length.
  for (size_t ivLength : {0, 15, 17}) {
    const std::string iv(ivLength, 'i');
    std::string out(32, '\x77');
    EXPECT_FALSE(toolkit::Sm4CbcEncrypt(View(plain), Writable(out), View(kKey), View(iv))) << ivLength;
    EXPECT_EQ(out, std::string(32, '\x77'));
  }
  for (size_t plainLength : {0, 15, 16, 20}) {
    const std::string shortPlain(plainLength, 'p');
    std::string out(toolkit::Sm4PaddedLength(plainLength) - 1, '\x77');
    EXPECT_FALSE(toolkit::Sm4EcbEncrypt(View(shortPlain), Writable(out), View(kKey))) << plainLength;
    EXPECT_FALSE(toolkit::Sm4CbcEncrypt(View(shortPlain), Writable(out), View(kKey), View(kIv))) << plainLength;
    EXPECT_EQ(out, std::string(out.size(), '\x77'));
  }
  // A negative length or a missing input with a length cannot be expressed
  // with a span any more; an empty input is one block of fill.
  unsigned char out[32];
  EXPECT_TRUE(toolkit::Sm4EcbEncrypt({}, out, View(kKey)));
}

TEST(Sm4, EcbAndCbcAgreeWithOpenssl) {
  testsupport::TempDir dir;
  for (size_t n : kLengths) {
    const std::string plain = smtest::PatternBytes(n, static_cast<unsigned>(n) + 11);
    const std::string path = dir / "plain";
    testsupport::WriteFile(path, plain);
    const std::string key = " -K " + ToHex(kKey) + " -in " + ShellQuote(path);
    EXPECT_EQ(smtest::MustRun("openssl enc -sm4-ecb" + key), Encrypt(plain, false)) << "ECB " << n;
    EXPECT_EQ(smtest::MustRun("openssl enc -sm4-cbc -iv " + ToHex(kIv) + key), Encrypt(plain, true))
        << "CBC " << n;
    // And back: what we write, openssl reads.
    testsupport::WriteFile(path, Encrypt(plain, true));
    EXPECT_EQ(smtest::MustRun("openssl enc -d -sm4-cbc -iv " + ToHex(kIv) + key), plain) << n;
  }
}

TEST(Sm4, EcbAndCbcAgreeWithSmCrypto) {
  REQUIRE_PEER(testsupport::HaveSmCrypto(), "sm-crypto");
  std::vector<std::string> requests;
  std::vector<std::string> expected;
  for (size_t n : kLengths) {
    const std::string plain = smtest::PatternBytes(n, static_cast<unsigned>(n) + 5);
    const std::string hex = n == 0 ? "-" : ToHex(plain);
    requests.push_back("ecb " + ToHex(kKey) + " - " + hex);
    expected.push_back(ToHex(Encrypt(plain, false)));
    requests.push_back("cbc " + ToHex(kKey) + " " + ToHex(kIv) + " " + hex);
    expected.push_back(ToHex(Encrypt(plain, true)));
  }
  const std::vector<std::string> answers = smtest::RunSmCrypto("sm_crypto_sm4.js", requests);
  for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], expected[i]) << requests[i];
}

}  // namespace
