// SM4 block cipher of GM/T 0002-2012 (16-byte key and block) and the two
// whole-buffer encryption modes the envelopes use. Both modes extend the
// message with n bytes of value n, n = 16 - (length mod 16), so an aligned
// message gains a whole block: the output holds Sm4PaddedLength(length) bytes,
// which the caller provides (a longer output keeps its bytes past them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace toolkit {

constexpr int kSm4BlockSize = 16;
constexpr int kSm4KeySize = 16;

// length - (length mod 16) + 16.
constexpr size_t Sm4PaddedLength(size_t length) { return length - length % 16 + 16; }

// CBC with the given 16-byte IV. False (nothing written) when the key or the
// IV is not 16 bytes long or the output is shorter than the padded length.
bool Sm4CbcEncrypt(std::span<const unsigned char> input, std::span<unsigned char> output,
                   std::span<const unsigned char> key, std::span<const unsigned char> iv);
// ECB: each block on its own. Same results as Sm4CbcEncrypt.
bool Sm4EcbEncrypt(std::span<const unsigned char> input, std::span<unsigned char> output,
                   std::span<const unsigned char> key);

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
