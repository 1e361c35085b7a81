#include "operators/skf_envelope_blob.h"

#include <cstring>

#include "toolkit/skf_types.h"

namespace keyhold {
namespace {

constexpr size_t kPublicX = offsetof(skf::ENVELOPEDKEYBLOB, PubKey) + offsetof(skf::ECCPUBLICKEYBLOB, XCoordinate);
constexpr size_t kPublicY = offsetof(skf::ENVELOPEDKEYBLOB, PubKey) + offsetof(skf::ECCPUBLICKEYBLOB, YCoordinate);
constexpr size_t kCipher = offsetof(skf::ENVELOPEDKEYBLOB, ECCCipherBlob);
constexpr size_t kCipherX = kCipher + offsetof(skf::ECCCIPHERBLOB, XCoordinate);
constexpr size_t kCipherY = kCipher + offsetof(skf::ECCCIPHERBLOB, YCoordinate);

void PutLittle32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

uint32_t symmetricAlgorithmOf(const std::vector<int>& arcs) {
  static const std::vector<int> kSm1 = {1, 2, 156, 10197, 1, 102};
  static const std::vector<int> kSm4 = {1, 2, 156, 10197, 1, 104};
  if (arcs == kSm1) return skf::SGD_SM1_ECB;
  if (arcs == kSm4) return skf::SGD_SMS4_ECB;
  return skf::SGD_SSF33_ECB;
}

std::optional<Bytes> envelopedKeyBlob(const Sm2EnvelopedKey& key) {
  if (key.publicKey.size() != 65 || key.publicKey[0] != 0x04) return std::nullopt;
  const Bytes& priv = key.encryptedPrivateKey;
  const bool longKey = priv.size() > 64;
  if (priv.empty() || priv.size() > UINT32_MAX) return std::nullopt;
  const size_t room = longKey ? skf::kEnvelopedLongKeyCipherRoom : skf::kEnvelopedCipherRoom;
  if (key.cipher.Cipher.size() > room) return std::nullopt;

  Bytes blob(longKey ? skf::kEnvelopedLongKeyBlobSize : skf::kEnvelopedKeyBlobSize, 0);
  uint8_t* b = blob.data();
  PutLittle32(b + offsetof(skf::ENVELOPEDKEYBLOB, Version), 1);
  PutLittle32(b + offsetof(skf::ENVELOPEDKEYBLOB, ulSymmAlgID), symmetricAlgorithmOf(key.algorithm));
  PutLittle32(b + offsetof(skf::ENVELOPEDKEYBLOB, ulBits), 256);
  uint8_t* field = b + offsetof(skf::ENVELOPEDKEYBLOB, cbEncryptedPriKey);
  if (longKey) {
    std::memcpy(field, skf::kEnvelopedLongKeyTag, sizeof skf::kEnvelopedLongKeyTag);
    PutLittle32(b + skf::kEnvelopedLongKeyLengthOffset, static_cast<uint32_t>(priv.size()));
    const uint64_t address = reinterpret_cast<uintptr_t>(priv.data());
    for (int i = 0; i < 8; ++i) {
      b[skf::kEnvelopedLongKeyAddressOffset + i] = static_cast<uint8_t>(address >> (8 * i));
    }
  } else {
    std::memcpy(field + 64 - priv.size(), priv.data(), priv.size());
  }
  PutLittle32(b + offsetof(skf::ENVELOPEDKEYBLOB, PubKey), 256);
  std::memcpy(b + kPublicX + 32, key.publicKey.data() + 1, 32);
  std::memcpy(b + kPublicY + 32, key.publicKey.data() + 33, 32);
  std::memcpy(b + kCipherX + 32, key.cipher.XCoordinate + 32, 32);
  std::memcpy(b + kCipherY + 32, key.cipher.YCoordinate + 32, 32);
  std::memcpy(b + kCipher + offsetof(skf::ECCCIPHERBLOB, HASH), key.cipher.HASH, 32);
  PutLittle32(b + kCipher + offsetof(skf::ECCCIPHERBLOB, CipherLen),
              static_cast<uint32_t>(key.cipher.Cipher.size()));
  if (!key.cipher.Cipher.empty()) {
    std::memcpy(b + kCipher + offsetof(skf::ECCCIPHERBLOB, Cipher), key.cipher.Cipher.data(),
                key.cipher.Cipher.size());
  }
  return blob;
}

void alsoLeftAligned(Bytes& blob) {
  if (blob.size() < skf::kEnvelopedKeyBlobSize) return;
  for (size_t field : {kPublicX, kPublicY, kCipherX, kCipherY}) {
    std::memcpy(blob.data() + field, blob.data() + field + 32, 32);
  }
}

}  // namespace keyhold
