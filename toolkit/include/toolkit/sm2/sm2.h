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

namespace toolkit {

constexpr int kSm2PublicKeySize = 65;
constexpr int kSm2CiphertextOverhead = 97;

// The default user identity of GM/T 0009: "1234567812345678".
extern const unsigned char kSm2DefaultUserId[16];

// True when (r, s) is a valid signature of the digest e (read as a big-endian
// number) under the public key (x, y); false otherwise, also when r or s lies
// outside [1, n-1] or the key is not a point of the curve.
bool Sm2Verify(const unsigned char* digest, int digestLength, const unsigned char r[32],
               const unsigned char s[32], const unsigned char x[32], const unsigned char y[32]);

// Sm2Verify with r and s read from a DER signature; false for a signature
// that cannot be read within its length or a key length other than 65.
bool Sm2VerifyDer(const unsigned char* signature, int signatureLength, const unsigned char* digest,
                  int digestLength, const unsigned char* publicKey, int keyLength);

// What the encryption functions report. On a failure nothing is written and
// the out-length becomes 0.
enum class Sm2EncryptResult {
  kDone,          // the ciphertext is written and *outLength holds its length
  kBadArgument,   // missing buffer, negative or too long message, key length not 65
  kBadPublicKey,  // (x, y) is not a point of the curve
  kNoRandom,      // the random source or memory failed
};

// Encrypts the message to the public key into `output` (message length + 97
// bytes, not overlapping the message) and sets *outLength to that length.
Sm2EncryptResult Sm2EncryptCore(unsigned char* output, int* outLength, const unsigned char* message,
                                int messageLength, const unsigned char* publicKey, int keyLength);
// The same with the arguments in this order and a key of 65 bytes.
Sm2EncryptResult Sm2EncryptWithKey(const unsigned char* publicKey, const unsigned char* message,
                                   int messageLength, unsigned char* output, int* outLength);

// Fills the buffer with bytes of the system's secure random source; false
// when the source fails or the arguments are bad.
bool Sm2RandomBytes(unsigned char* buffer, int length);

// Z = SM3(ENTL || default identity || a || b || Gx || Gy || x || y) for the
// 65-byte public key: the prefix of SM2 signature digests.
void Sm2DefaultZ(const unsigned char publicKey[kSm2PublicKeySize], unsigned char z[32]);

}  // namespace toolkit
