// SM4 block cipher of GM/T 0002-2012 (16-byte key and block) and the two
// whole-buffer encryption modes the envelopes use. Both modes extend the
// message with n bytes of value n, n = 16 - (length mod 16), so an aligned
// message gains a whole block: the output holds Sm4PaddedLength(length) bytes,
// which the caller provides.
#pragma once

#include <cstddef>
#include <cstdint>

namespace toolkit {

constexpr int kSm4BlockSize = 16;
constexpr int kSm4KeySize = 16;

// length - (length mod 16) + 16.
constexpr size_t Sm4PaddedLength(size_t length) { return length - length % 16 + 16; }

// CBC with the given 16-byte IV. False (nothing written) when the key length
// is not 16, the input length is negative or a pointer is missing (input may
// be null when its length is 0).
bool Sm4CbcEncrypt(const unsigned char* input, int inputLength, unsigned char* output,
                   const unsigned char* key, int keyLength, const unsigned char* iv);
// ECB: each block on its own. Same results as Sm4CbcEncrypt.
bool Sm4EcbEncrypt(const unsigned char* input, int inputLength, unsigned char* output,
                   const unsigned char* key, int keyLength);

// The cipher itself: 32 round keys from the standard key expansion, one block
// encrypted with them in order or decrypted with them in reverse order.
struct Sm4Key {
  uint32_t rk[32];
};
void Sm4KeySchedule(const unsigned char key[kSm4KeySize], Sm4Key* schedule);
void Sm4EncryptBlock(const Sm4Key& schedule, const unsigned char in[kSm4BlockSize],
                     unsigned char out[kSm4BlockSize]);
void Sm4DecryptBlock(const Sm4Key& schedule, const unsigned char in[kSm4BlockSize],
                     unsigned char out[kSm4BlockSize]);

}  // namespace toolkit
