// The SKF operator's own structures: the enveloped-key blob handed to a
// token and the SM2 key found in a certificate.
#include <gtest/gtest.h>

#include <cstring>

#include "operators/skf_envelope_blob.h"
#include "operators/skf_support.h"
#include "skf_test_support.h"

namespace keyhold {
namespace {

Bytes Pattern(size_t size, uint8_t start) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(start + i);
  return bytes;
}

Sm2EnvelopedKey Envelope(size_t privateKeySize, size_t cipherSize) {
  Sm2EnvelopedKey key;
  key.algorithm = {1, 2, 156, 10197, 1, 104};
  Bytes x = Pattern(32, 0x10), y = Pattern(32, 0x40), hash = Pattern(32, 0x70);
  std::memcpy(key.cipher.XCoordinate + 32, x.data(), 32);
  std::memcpy(key.cipher.YCoordinate + 32, y.data(), 32);
  std::memcpy(key.cipher.HASH, hash.data(), 32);
  key.cipher.Cipher = Pattern(cipherSize, 0xA0);
  key.publicKey = {0x04};
  Bytes point = Pattern(64, 0x80);
  key.publicKey.insert(key.publicKey.end(), point.begin(), point.end());
  key.encryptedPrivateKey = Pattern(privateKeySize, 0xC0);
  return key;
}

uint32_t Little32(const Bytes& blob, size_t at) {
  return blob[at] | (blob[at + 1] << 8) | (blob[at + 2] << 16) | (uint32_t{blob[at + 3]} << 24);
}

TEST(SkfEnvelopeBlob, PrivateKeysUpToTheFieldSizeSitRightAligned) {
  for (size_t size : {size_t{32}, size_t{64}}) {
    Sm2EnvelopedKey key = Envelope(size, 16);
    std::optional<Bytes> blob = envelopedKeyBlob(key);
    ASSERT_TRUE(blob) << size;
    ASSERT_EQ(blob->size(), 530u);
    EXPECT_EQ(Little32(*blob, 0), 1u);
    EXPECT_EQ(Little32(*blob, 4), 0x401u);
    EXPECT_EQ(Little32(*blob, 8), 256u);
    EXPECT_EQ(Bytes(blob->begin() + 12 + 64 - size, blob->begin() + 76), key.encryptedPrivateKey);
    EXPECT_EQ(Little32(*blob, 76), 256u);
    EXPECT_EQ(Bytes(blob->begin() + 80 + 32, blob->begin() + 144),
              Bytes(key.publicKey.begin() + 1, key.publicKey.begin() + 33));
    EXPECT_EQ(Bytes(blob->begin() + 144 + 32, blob->begin() + 208),
              Bytes(key.publicKey.begin() + 33, key.publicKey.end()));
    EXPECT_EQ(Bytes(blob->begin() + 208 + 32, blob->begin() + 272), Pattern(32, 0x10));
    EXPECT_EQ(Bytes(blob->begin() + 336, blob->begin() + 368), Pattern(32, 0x70));
    EXPECT_EQ(Little32(*blob, 368), 16u);
    EXPECT_EQ(Bytes(blob->begin() + 372, blob->begin() + 388), key.cipher.Cipher);
  }
}

TEST(SkfEnvelopeBlob, LongerPrivateKeysTravelByTagLengthAndAddress) {
  Sm2EnvelopedKey key = Envelope(65, 150);
  std::optional<Bytes> blob = envelopedKeyBlob(key);
  ASSERT_TRUE(blob);
  ASSERT_EQ(blob->size(), 534u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob->data() + 12)),
            "{3145D77E-6584-4F30-AFFB-DEF6F2F2EFE9}");
  EXPECT_EQ(Little32(*blob, 522), 65u);
  uint64_t address = 0;
  for (int i = 7; i >= 0; --i) address = (address << 8) | (*blob)[526 + i];
  EXPECT_EQ(address, reinterpret_cast<uintptr_t>(key.encryptedPrivateKey.data()));
  // The long form leaves less room for the cipher.
  EXPECT_FALSE(envelopedKeyBlob(Envelope(65, 151)));
  EXPECT_TRUE(envelopedKeyBlob(Envelope(64, 158)));
  EXPECT_FALSE(envelopedKeyBlob(Envelope(64, 159)));
  EXPECT_FALSE(envelopedKeyBlob(Envelope(0, 16)));
  Sm2EnvelopedKey compressed = Envelope(32, 16);
  compressed.publicKey[0] = 0x02;
  EXPECT_FALSE(envelopedKeyBlob(compressed));
}

TEST(SkfEnvelopeBlob, SecondAttemptAlsoFillsTheLeftHalves) {
  std::optional<Bytes> blob = envelopedKeyBlob(Envelope(32, 16));
  ASSERT_TRUE(blob);
  alsoLeftAligned(*blob);
  for (size_t field : {size_t{80}, size_t{144}, size_t{208}, size_t{272}}) {
    EXPECT_EQ(Bytes(blob->begin() + field, blob->begin() + field + 32),
              Bytes(blob->begin() + field + 32, blob->begin() + field + 64))
        << field;
  }
  EXPECT_EQ(symmetricAlgorithmOf({1, 2, 156, 10197, 1, 102}), 0x101u);
  EXPECT_EQ(symmetricAlgorithmOf({1, 2, 156, 10197, 1, 104}), 0x401u);
  EXPECT_EQ(symmetricAlgorithmOf({0, 0, 0, 0, 0, 0}), 0x201u);
}

// A certificate whose headers take three bytes each, not four: the key is
// found where its SubjectPublicKeyInfo says, not at a fixed place.
TEST(SkfCertificateKey, FoundThroughTheSubjectPublicKeyInfo) {
  using skftest::DerSequence;
  const std::string oid = std::string("\x06\x08\x2A\x81\x1C\xCF\x55\x01\x83\x75", 10);
  std::string x = testsupport::FromHex("11" + std::string(60, '2') + "33");
  std::string y = testsupport::FromHex("44" + std::string(60, '5') + "66");
  const std::string spki =
      DerSequence(DerSequence(std::string("\x06\x07\x2A\x86\x48\xCE\x3D\x02\x01", 9) +
                              std::string("\x06\x08\x2A\x81\x1C\xCF\x55\x01\x82\x2D", 10)) +
                  std::string("\x03\x42\x00\x04", 4) + x + y);
  const std::string time = std::string("\x17\x0d", 2) + "240101000000Z";
  const std::string tbs = DerSequence(std::string("\xA0\x03\x02\x01\x02\x02\x01\x01", 8) +
                                      DerSequence(oid) + DerSequence("") +
                                      DerSequence(time + time) + DerSequence("") + spki);
  const std::string cert = DerSequence(tbs + DerSequence(oid) + std::string("\x03\x03\x00\x30\x00", 5));
  ASSERT_EQ(static_cast<unsigned char>(cert[1]), 0x81);  // a three-byte header
  std::optional<std::array<uint8_t, 64>> key = certificateSm2Key(Bytes(cert.begin(), cert.end()));
  ASSERT_TRUE(key);
  EXPECT_EQ(std::string(key->begin(), key->end()), x + y);
  // Not an SM2 point: refused.
  std::string broken = cert;
  broken[broken.find(std::string("\x03\x42\x00\x04", 4)) + 3] = 0x02;
  EXPECT_FALSE(certificateSm2Key(Bytes(broken.begin(), broken.end())));
  EXPECT_FALSE(certificateSm2Key(Bytes(cert.begin(), cert.begin() + 100)));
}

}  // namespace
}  // namespace keyhold
