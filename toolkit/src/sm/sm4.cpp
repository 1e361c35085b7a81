#include "toolkit/sm2/sm4.h"

#include <cstring>

#include <openssl/crypto.h>

#include "sm/sm_words.h"

namespace toolkit {
namespace {

using sm_internal::LoadBig;
using sm_internal::StoreBig;

constexpr uint8_t kSbox[256] = {
    0xd6, 0x90, 0xe9, 0xfe, 0xcc, 0xe1, 0x3d, 0xb7, 0x16, 0xb6, 0x14, 0xc2, 0x28, 0xfb, 0x2c, 0x05,
    0x2b, 0x67, 0x9a, 0x76, 0x2a, 0xbe, 0x04, 0xc3, 0xaa, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99,
    0x9c, 0x42, 0x50, 0xf4, 0x91, 0xef, 0x98, 0x7a, 0x33, 0x54, 0x0b, 0x43, 0xed, 0xcf, 0xac, 0x62,
    0xe4, 0xb3, 0x1c, 0xa9, 0xc9, 0x08, 0xe8, 0x95, 0x80, 0xdf, 0x94, 0xfa, 0x75, 0x8f, 0x3f, 0xa6,
    0x47, 0x07, 0xa7, 0xfc, 0xf3, 0x73, 0x17, 0xba, 0x83, 0x59, 0x3c, 0x19, 0xe6, 0x85, 0x4f, 0xa8,
    0x68, 0x6b, 0x81, 0xb2, 0x71, 0x64, 0xda, 0x8b, 0xf8, 0xeb, 0x0f, 0x4b, 0x70, 0x56, 0x9d, 0x35,
    0x1e, 0x24, 0x0e, 0x5e, 0x63, 0x58, 0xd1, 0xa2, 0x25, 0x22, 0x7c, 0x3b, 0x01, 0x21, 0x78, 0x87,
    0xd4, 0x00, 0x46, 0x57, 0x9f, 0xd3, 0x27, 0x52, 0x4c, 0x36, 0x02, 0xe7, 0xa0, 0xc4, 0xc8, 0x9e,
    0xea, 0xbf, 0x8a, 0xd2, 0x40, 0xc7, 0x38, 0xb5, 0xa3, 0xf7, 0xf2, 0xce, 0xf9, 0x61, 0x15, 0xa1,
    0xe0, 0xae, 0x5d, 0xa4, 0x9b, 0x34, 0x1a, 0x55, 0xad, 0x93, 0x32, 0x30, 0xf5, 0x8c, 0xb1, 0xe3,
    0x1d, 0xf6, 0xe2, 0x2e, 0x82, 0x66, 0xca, 0x60, 0xc0, 0x29, 0x23, 0xab, 0x0d, 0x53, 0x4e, 0x6f,
    0xd5, 0xdb, 0x37, 0x45, 0xde, 0xfd, 0x8e, 0x2f, 0x03, 0xff, 0x6a, 0x72, 0x6d, 0x6c, 0x5b, 0x51,
    0x8d, 0x1b, 0xaf, 0x92, 0xbb, 0xdd, 0xbc, 0x7f, 0x11, 0xd9, 0x5c, 0x41, 0x1f, 0x10, 0x5a, 0xd8,
    0x0a, 0xc1, 0x31, 0x88, 0xa5, 0xcd, 0x7b, 0xbd, 0x2d, 0x74, 0xd0, 0x12, 0xb8, 0xe5, 0xb4, 0xb0,
    0x89, 0x69, 0x97, 0x4a, 0x0c, 0x96, 0x77, 0x7e, 0x65, 0xb9, 0xf1, 0x09, 0xc5, 0x6e, 0xc6, 0x84,
    0x18, 0xf0, 0x7d, 0xec, 0x3a, 0xdc, 0x4d, 0x20, 0x79, 0xee, 0x5f, 0x3e, 0xd7, 0xcb, 0x39, 0x48,
};

constexpr uint32_t kFk[4] = {0xa3b1bac6, 0x56aa3350, 0x677d9197, 0xb27022dc};

constexpr uint32_t Rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

constexpr uint32_t SubBytes(uint32_t x) {
  return (uint32_t{kSbox[x >> 24]} << 24) | (uint32_t{kSbox[(x >> 16) & 0xff]} << 16) |
         (uint32_t{kSbox[(x >> 8) & 0xff]} << 8) | uint32_t{kSbox[x & 0xff]};
}

// The linear transforms of the rounds (L) and of the key expansion (L').
constexpr uint32_t RoundLinear(uint32_t b) {
  return b ^ Rotl(b, 2) ^ Rotl(b, 10) ^ Rotl(b, 18) ^ Rotl(b, 24);
}
constexpr uint32_t KeyLinear(uint32_t b) { return b ^ Rotl(b, 13) ^ Rotl(b, 23); }

// The round transform T = L(tau(x)) as four tables, one per input byte: each
// entry is L applied to the S-box output placed in that byte.
struct RoundTables {
  uint32_t t[4][256];
  constexpr RoundTables() : t() {
    for (unsigned i = 0; i < 256; ++i) {
      for (unsigned byte = 0; byte < 4; ++byte) {
        t[byte][i] = RoundLinear(uint32_t{kSbox[i]} << (24 - 8 * byte));
      }
    }
  }
};
constexpr RoundTables kTables;

inline uint32_t RoundT(uint32_t x) {
  return kTables.t[0][x >> 24] ^ kTables.t[1][(x >> 16) & 0xff] ^
         kTables.t[2][(x >> 8) & 0xff] ^ kTables.t[3][x & 0xff];
}

// 32 rounds with the round keys taken forward (step +1) or backward (-1),
// then the output words in reverse order.
inline void CryptBlock(const uint32_t* rk, int step, const unsigned char* in, unsigned char* out) {
  uint32_t x0 = LoadBig(in), x1 = LoadBig(in + 4), x2 = LoadBig(in + 8), x3 = LoadBig(in + 12);
  for (int i = 0; i < 32; i += 4) {
    x0 ^= RoundT(x1 ^ x2 ^ x3 ^ rk[0]);
    x1 ^= RoundT(x2 ^ x3 ^ x0 ^ rk[step]);
    x2 ^= RoundT(x3 ^ x0 ^ x1 ^ rk[2 * step]);
    x3 ^= RoundT(x0 ^ x1 ^ x2 ^ rk[3 * step]);
    rk += 4 * step;
  }
  StoreBig(out, x3);
  StoreBig(out + 4, x2);
  StoreBig(out + 8, x1);
  StoreBig(out + 12, x0);
}

bool ValidArguments(std::span<const unsigned char> input, std::span<unsigned char> output,
                    std::span<const unsigned char> key) {
  return key.size() == kSm4KeySize && output.size() >= Sm4PaddedLength(input.size());
}

// Encrypts the whole blocks and the filled last block; `iv` null means ECB.
void EncryptPadded(const unsigned char* input, size_t length, unsigned char* output,
                   const unsigned char* key, const unsigned char* iv) {
  Sm4Key schedule;
  Sm4KeySchedule(key, &schedule);
  unsigned char chain[kSm4BlockSize] = {};
  if (iv != nullptr) std::memcpy(chain, iv, kSm4BlockSize);
  unsigned char block[kSm4BlockSize];
  const size_t whole = length / kSm4BlockSize;
  for (size_t i = 0; i <= whole; ++i) {
    if (i < whole) {
      std::memcpy(block, input + i * kSm4BlockSize, kSm4BlockSize);
    } else {
      const size_t rest = length % kSm4BlockSize;
      if (rest > 0) std::memcpy(block, input + i * kSm4BlockSize, rest);
      std::memset(block + rest, static_cast<int>(kSm4BlockSize - rest), kSm4BlockSize - rest);
    }
    if (iv != nullptr) {
      for (int j = 0; j < kSm4BlockSize; ++j) block[j] ^= chain[j];
    }
    unsigned char* out = output + i * kSm4BlockSize;
    Sm4EncryptBlock(schedule, block, out);
    if (iv != nullptr) std::memcpy(chain, out, kSm4BlockSize);
  }
  OPENSSL_cleanse(&schedule, sizeof schedule);
  OPENSSL_cleanse(block, sizeof block);
}

}  // namespace

void Sm4KeySchedule(const unsigned char key[kSm4KeySize], Sm4Key* schedule) {
  uint32_t k[4];
  for (int i = 0; i < 4; ++i) k[i] = LoadBig(key + 4 * i) ^ kFk[i];
  for (unsigned i = 0; i < 32; ++i) {
    // CK: byte j of word i is (4i + j) * 7 mod 256.
    uint32_t ck = 0;
    for (unsigned j = 0; j < 4; ++j) ck = (ck << 8) | (((4 * i + j) * 7) & 0xff);
    const uint32_t next = k[i % 4] ^ KeyLinear(SubBytes(k[(i + 1) % 4] ^ k[(i + 2) % 4] ^ k[(i + 3) % 4] ^ ck));
    k[i % 4] = next;
    schedule->rk[i] = next;
  }
  OPENSSL_cleanse(k, sizeof k);
}

void Sm4EncryptBlock(const Sm4Key& schedule, const unsigned char in[kSm4BlockSize],
                     unsigned char out[kSm4BlockSize]) {
  CryptBlock(schedule.rk, 1, in, out);
}

void Sm4DecryptBlock(const Sm4Key& schedule, const unsigned char in[kSm4BlockSize],
                     unsigned char out[kSm4BlockSize]) {
  CryptBlock(schedule.rk + 31, -1, in, out);
}

bool Sm4CbcEncrypt(std::span<const unsigned char> input, std::span<unsigned char> output,
                   std::span<const unsigned char> key, std::span<const unsigned char> iv) {
  if (!ValidArguments(input, output, key) || iv.size() != kSm4BlockSize) return false;
  EncryptPadded(input.data(), input.size(), output.data(), key.data(), iv.data());
  return true;
}

bool Sm4EcbEncrypt(std::span<const unsigned char> input, std::span<unsigned char> output,
                   std::span<const unsigned char> key) {
  if (!ValidArguments(input, output, key)) return false;
  EncryptPadded(input.data(), input.size(), output.data(), key.data(), nullptr);
  return true;
}

}  // namespace toolkit
