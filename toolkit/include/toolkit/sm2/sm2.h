// SM2 of GM/T 0003-2012 on its recommended curve, public-key side only:
// signature verification with a given digest, encryption to a public key, the
// Z value of GM/T 0009 for the default user identity, and random bytes from
// the system's cryptographically secure source. Private keys never come here.
//
// Byte layouts (all numbers big-endian, 32 bytes):
//   public key   65 bytes: 04, x, y (the first byte is not examined)
//   signature    r then s, or DER SEQUENCE { INTEGER r, INTEGER s }
//   ciphertext   C1 (65 bytes: 04, x1, y1), C3 (32 bytes), C2 (message length)
// Safe to call from several threads at once.
#pragma once

#include <span>
#include <vector>

namespace toolkit {

constexpr int kSm2PublicKeySize = 65;
constexpr int kSm2CiphertextOverhead = 97;

// The default user identity of GM/T 0009: "1234567812345678".
extern const unsigned char kSm2DefaultUserId[16];

// True when (r, s) is a valid signature of the digest e (read as a big-endian
// number) under the public key (x, y); false otherwise, also when r or s lies
// outside [1, n-1] or the key is not a point of the curve.
bool Sm2Verify(std::span<const unsigned char> digest, const unsigned char r[32], const unsigned char s[32],
               const unsigned char x[32], const unsigned char y[32]);

// Sm2Verify with r and s read from a DER signature; false for a signature
// that cannot be read within its length or a key length other than 65.
bool Sm2VerifyDer(std::span<const unsigned char> signature, std::span<const unsigned char> digest,
                  std::span<const unsigned char> publicKey);

// What the encryption functions report. On a failure the ciphertext is left
// empty.
enum class Sm2EncryptResult {
  kDone,          // the ciphertext holds message length + 97 bytes
  kBadArgument,   // message longer than INT_MAX - 97 bytes, key length not 65
  kBadPublicKey,  // (x, y) is not a point of the curve
  kNoRandom,      // the random source or memory failed
};

// Encrypts the message to the public key, replacing what `ciphertext` held
// with the message length + 97 bytes of the result.
Sm2EncryptResult Sm2EncryptCore(std::span<const unsigned char> message, std::span<const unsigned char> publicKey,
                                std::vector<unsigned char>& ciphertext);
// The same with the public key first, its length fixed at 65 bytes.
Sm2EncryptResult Sm2EncryptWithKey(std::span<const unsigned char, kSm2PublicKeySize> publicKey,
                                   std::span<const unsigned char> message, std::vector<unsigned char>& ciphertext);

// Fills the buffer with bytes of the system's secure random source; false
// when the source fails or the buffer is longer than INT_MAX bytes.
bool Sm2RandomBytes(std::span<unsigned char> buffer);

// Z = SM3(ENTL || default identity || a || b || Gx || Gy || x || y) for the
// 65-byte public key: the prefix of SM2 signature digests.
void Sm2DefaultZ(const unsigned char publicKey[kSm2PublicKeySize], unsigned char z[32]);

}  // namespace toolkit
