// SM2, SM3 and SM4 for the soft token, over OpenSSL. Keys travel as raw
// bytes: a private key is its 32-byte scalar, a public key is 64 bytes X||Y.
// Every function answers false (or an empty result) on bad input and never
// throws.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ossl_ptr.h"
#include "toolkit/skf_types.h"

namespace softtoken {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kSm2ScalarBytes = 32;
inline constexpr std::size_t kSm2PublicBytes = 64;
inline constexpr std::size_t kSm3Bytes = 32;

// A fresh SM2 key pair.
bool Sm2Generate(Bytes& privateKey, Bytes& publicKey);
// The public key of a private scalar (false for 0 or a scalar >= n - 1).
bool Sm2PublicFromPrivate(const Bytes& privateKey, Bytes& publicKey);
// True when X||Y is a point of the curve.
bool Sm2PublicIsValid(const Bytes& publicKey);
// X||Y as a PEM public key (SubjectPublicKeyInfo: id-ecPublicKey on the SM2
// curve, as openssl writes one); empty when it is not a point of the curve.
std::string Sm2PublicKeyPem(const Bytes& publicKey);

// An SM2 private key made ready once (public point, key object and signing
// context) for many signatures. Safe to use from several threads at once.
class Sm2PrivateKey {
 public:
  // Null when the scalar is not a key of [1, n-2].
  static std::unique_ptr<Sm2PrivateKey> FromScalar(const Bytes& privateKey);
  // Signature of a 32-byte digest e (Z already hashed in): r||s, 32 bytes each.
  bool SignDigest(const std::uint8_t* digest, std::size_t len, Bytes& rs) const;
  const Bytes& publicKey() const { return public_; }

 private:
  Sm2PrivateKey(ossl::EvpPkeyPtr key, ossl::EvpPkeyCtxPtr signer, Bytes publicKey)
      : key_(std::move(key)), signer_(std::move(signer)), public_(std::move(publicKey)) {}
  ossl::EvpPkeyPtr key_;
  mutable std::mutex mutex_;
  ossl::EvpPkeyCtxPtr signer_;  // initialised for signing; used under mutex_
  Bytes public_;
};

// The same for a key used once.
bool Sm2SignDigest(const Bytes& privateKey, const std::uint8_t* digest, std::size_t len, Bytes& rs);
bool Sm2VerifyDigest(const Bytes& publicKey, const std::uint8_t* digest, std::size_t len,
                     const Bytes& rs);

// SM2 public-key encryption (C1 || C3 || C2 held apart): x, y of C1 (32
// bytes each), the SM3 hash C3 and the cipher C2.
struct Sm2Cipher {
  Bytes x, y, hash, cipher;
};
bool Sm2Encrypt(const Bytes& publicKey, const std::uint8_t* plain, std::size_t len, Sm2Cipher& out);
bool Sm2Decrypt(const Bytes& privateKey, const Sm2Cipher& in, Bytes& plain);

// Z = SM3(ENTL || ID || a || b || xG || yG || xA || yA) of GM/T 0003.
bool Sm2ComputeZ(const Bytes& publicKey, const std::uint8_t* id, std::size_t idLen, Bytes& z);

// SM4-ECB over whole blocks without padding.
bool Sm4EcbDecrypt(const Bytes& key, const std::uint8_t* in, std::size_t len, Bytes& out);
bool Sm4EcbEncrypt(const Bytes& key, const std::uint8_t* in, std::size_t len, Bytes& out);

// Conversion between our raw forms and the GM/T 0016 blobs (256-bit values
// right-aligned in their 64-byte fields).
void PublicToBlob(const Bytes& publicKey, skf::ECCPUBLICKEYBLOB& blob);
bool PublicFromBlob(const skf::ECCPUBLICKEYBLOB& blob, Bytes& publicKey);
void SignatureToBlob(const Bytes& rs, skf::ECCSIGNATUREBLOB& blob);
Bytes SignatureFromBlob(const skf::ECCSIGNATUREBLOB& blob);
// Reads the fixed part and `cipherLen` bytes of Cipher (the caller bounds it).
Sm2Cipher CipherFromBlob(const skf::ECCCIPHERBLOB& blob, std::size_t cipherLen);
// Writes the whole cipher; the caller made room for in.cipher.size() bytes.
void CipherToBlob(const Sm2Cipher& in, skf::ECCCIPHERBLOB& blob);

// Authenticated secret wrapping (AES-256-GCM, random nonce): nonce || data || tag.
bool SealSecret(const Bytes& key, const Bytes& plain, Bytes& sealed);
bool OpenSecret(const Bytes& key, const Bytes& sealed, Bytes& plain);
// PBKDF2-HMAC-SM3 of a PIN with `rounds` iterations.
Bytes DerivePinKey(const std::string& pin, const Bytes& salt, std::size_t len, std::uint32_t rounds);
bool RandomBytes(std::size_t len, Bytes& out);
void Cleanse(Bytes& secret);

}  // namespace softtoken
