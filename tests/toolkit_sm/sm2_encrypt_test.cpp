// SM2 encryption: our ciphertexts (C1 C3 C2) are decrypted by
// `openssl pkeyutl -decrypt` (after wrapping them in their DER form) and by
// sm-crypto; bad keys and arguments are refused; random bytes.
#include <gtest/gtest.h>

#include "sm_peers.h"
#include "test_support.h"
#include "toolkit/sm2/sm2.h"

using testsupport::FromHex;
using testsupport::ShellQuote;
using testsupport::ToHex;

namespace {

using smtest::Bytes;
using smtest::View;

// Lengths around the 32-byte KDF blocks and past counter 255 (8160 bytes).
const size_t kLengths[] = {0, 1, 31, 32, 33, 8160, 8161, 100000};

std::string Encrypt(const std::string& publicKey, const std::string& message) {
  std::vector<unsigned char> out(3, 0x55);  // replaced, not appended to
  const toolkit::Sm2EncryptResult rc =
      toolkit::Sm2EncryptWithKey(std::span<const unsigned char, 65>(Bytes(publicKey), 65), View(message), out);
  EXPECT_EQ(rc, toolkit::Sm2EncryptResult::kDone);
  EXPECT_EQ(out.size(), message.size() + 97);
  return std::string(out.begin(), out.end());
}

std::string DerLength(size_t n) {
  if (n < 128) return std::string(1, static_cast<char>(n));
  std::string bytes;
  for (; n > 0; n >>= 8) bytes.insert(0, 1, static_cast<char>(n & 0xff));
  return std::string(1, static_cast<char>(0x80 | bytes.size())) + bytes;
}

std::string Tlv(char tag, const std::string& body) { return std::string(1, tag) + DerLength(body.size()) + body; }

std::string Integer(std::string value) {
  while (value.size() > 1 && value[0] == '\0' && !(static_cast<unsigned char>(value[1]) & 0x80)) {
    value.erase(0, 1);
  }
  if (static_cast<unsigned char>(value[0]) & 0x80) value.insert(0, 1, '\0');
  return Tlv('\x02', value);
}

// SEQUENCE { INTEGER x1, INTEGER y1, OCTET STRING C3, OCTET STRING C2 }: the
// form openssl reads.
std::string CiphertextDer(const std::string& c1c3c2) {
  return Tlv('\x30', Integer(c1c3c2.substr(1, 32)) + Integer(c1c3c2.substr(33, 32)) +
                         Tlv('\x04', c1c3c2.substr(65, 32)) + Tlv('\x04', c1c3c2.substr(97)));
}

TEST(Sm2Encrypt, OpensslDecryptsOurCiphertexts) {
  testsupport::TempDir dir;
  const smtest::Sm2KeyPair key = smtest::MakeSm2Key(dir, "recipient");
  for (size_t n : kLengths) {
    if (n == 0) continue;  // openssl refuses an empty C2; sm-crypto takes it below
    const std::string message = smtest::PatternBytes(n, static_cast<unsigned>(n) + 2);
    const std::string path = dir / "cipher.der";
    testsupport::WriteFile(path, CiphertextDer(Encrypt(key.publicKey, message)));
    const std::string plain = smtest::MustRun("openssl pkeyutl -decrypt -inkey " +
                                              ShellQuote(key.pemPath) + " -in " + ShellQuote(path));
    EXPECT_EQ(plain.size(), n);
    EXPECT_TRUE(plain == message) << "length " << n;
  }
}

TEST(Sm2Encrypt, SmCryptoDecryptsOurCiphertexts) {
  REQUIRE_PEER(testsupport::HaveSmCrypto(), "sm-crypto");
  testsupport::TempDir dir;
  const smtest::Sm2KeyPair key = smtest::MakeSm2Key(dir, "recipient");
  std::vector<std::string> messages, requests;
  for (size_t n : kLengths) {
    messages.push_back(smtest::PatternBytes(n, static_cast<unsigned>(n) + 4));
    requests.push_back("decrypt " + ToHex(key.privateKey) + " " + ToHex(Encrypt(key.publicKey, messages.back())));
  }
  const std::vector<std::string> answers = smtest::RunSmCrypto("sm_crypto_sm2.js", requests);
  for (size_t i = 0; i < answers.size(); ++i) {
    const std::string expected = messages[i].empty() ? "-" : ToHex(messages[i]);
    EXPECT_TRUE(answers[i] == expected) << "length " << messages[i].size();
  }
}

TEST(Sm2Encrypt, EmptyMessageGivesC1AndC3Only) {
  testsupport::TempDir dir;
  const smtest::Sm2KeyPair key = smtest::MakeSm2Key(dir, "recipient");
  const std::string out = Encrypt(key.publicKey, "");
  ASSERT_EQ(out.size(), 97u);
  EXPECT_EQ(out[0], '\x04');
}

TEST(Sm2Encrypt, EachCallDrawsANewK) {
  testsupport::TempDir dir;
  const smtest::Sm2KeyPair key = smtest::MakeSm2Key(dir, "recipient");
  const std::string a = Encrypt(key.publicKey, "same message");
  const std::string b = Encrypt(key.publicKey, "same message");
  EXPECT_NE(a.substr(0, 65), b.substr(0, 65));
  EXPECT_NE(a.substr(97), b.substr(97));
}

TEST(Sm2Encrypt, RefusesBadKeysAndArgumentsWithoutWriting) {
  testsupport::TempDir dir;
  const smtest::Sm2KeyPair key = smtest::MakeSm2Key(dir, "recipient");
  std::string offCurve = key.publicKey;
  offCurve[40] = static_cast<char>(offCurve[40] ^ 0x20);
  const std::string zeroPoint = std::string(1, '\x04') + std::string(64, '\0');
  // x = p (not a field element) with any y.
  const std::string beyondField =
      "\x04" + FromHex("fffffffeffffffffffffffffffffffffffffffff00000000ffffffffffffffff") +
      key.publicKey.substr(33);
  const std::string message = "secret";
  for (const std::string& bad : {offCurve, zeroPoint, beyondField}) {
    std::vector<unsigned char> out(message.size() + 97, 0x55);
    EXPECT_EQ(toolkit::Sm2EncryptWithKey(std::span<const unsigned char, 65>(Bytes(bad), 65), View(message), out),
              toolkit::Sm2EncryptResult::kBadPublicKey);
    EXPECT_TRUE(out.empty());
  }
  // Key lengths other than 65 and a message too long for the ciphertext's
  // length to fit an int (never read: the length is refused first). A
  // missing buffer, a missing out-length, a negative length or a missing
  // message with a length cannot be expressed with spans any more.
  const std::string fullKey = key.publicKey;
  for (const std::string& badKey : {fullKey.substr(0, 64), fullKey + '\0', std::string()}) {
    std::vector<unsigned char> out(8, 0x55);
    EXPECT_EQ(toolkit::Sm2EncryptCore(View(message), View(badKey), out), toolkit::Sm2EncryptResult::kBadArgument);
    EXPECT_TRUE(out.empty());
  }
  std::vector<unsigned char> out;
  EXPECT_EQ(toolkit::Sm2EncryptCore({Bytes(message), 2147483647 - 96}, View(key.publicKey), out),
            toolkit::Sm2EncryptResult::kBadArgument);
}

TEST(Sm2RandomBytes, FillsFromTheSecureSource) {
  std::string a(64, '\0'), b(64, '\0');
  EXPECT_EQ(toolkit::Sm2RandomBytes(smtest::Writable(a)), 1);
  EXPECT_EQ(toolkit::Sm2RandomBytes(smtest::Writable(b)), 1);
  EXPECT_NE(a, b);
  EXPECT_NE(a, std::string(64, '\0'));
  EXPECT_EQ(toolkit::Sm2RandomBytes({}), 1);
  // A missing buffer with a length or a negative length cannot be expressed
  // with a span any more.
}

}  // namespace
