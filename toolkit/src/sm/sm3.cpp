#include "toolkit/sm2/sm3.h"

// The compression runs over every byte of big files: keep it optimised in
// debug builds too.
#if defined(__GNUC__) && !defined(__clang__) && !defined(__OPTIMIZE__)
#pragma GCC optimize("O2")
#endif

#include <algorithm>
#include <cstring>

#include "sm/sm_words.h"

namespace toolkit {
namespace {

using sm_internal::LoadBig;
using sm_internal::StoreBig;

constexpr uint32_t kInitialValue[8] = {0x7380166f, 0x4914b2b9, 0x172442d7, 0xda8a0600,
                                       0xa96f30bc, 0x163138aa, 0xe38dee4d, 0xb0fb0e4e};

constexpr uint32_t Rotl(uint32_t x, unsigned n) {
  n &= 31;
  return n == 0 ? x : (x << n) | (x >> (32 - n));
}

// The round constants T_j rotated left by j (mod 32), computed at compile time.
struct RoundConstants {
  uint32_t k[64];
  constexpr RoundConstants() : k() {
    for (unsigned j = 0; j < 64; ++j) {
      k[j] = Rotl(j < 16 ? 0x79cc4519u : 0x7a879d8au, j);
    }
  }
};
constexpr RoundConstants kRound;

inline uint32_t P0(uint32_t x) { return x ^ Rotl(x, 9) ^ Rotl(x, 17); }
inline uint32_t P1(uint32_t x) { return x ^ Rotl(x, 15) ^ Rotl(x, 23); }

inline uint32_t Expand(const uint32_t* w, int j) {
  return P1(w[j - 16] ^ w[j - 9] ^ Rotl(w[j - 3], 15)) ^ Rotl(w[j - 13], 7) ^ w[j - 6];
}

#define SM3_FF0(x, y, z) ((x) ^ (y) ^ (z))
#define SM3_FF1(x, y, z) (((x) & (y)) | (((x) | (y)) & (z)))
#define SM3_GG0(x, y, z) ((x) ^ (y) ^ (z))
#define SM3_GG1(x, y, z) ((((y) ^ (z)) & (x)) ^ (z))

// One round. Instead of shifting the eight words, the caller rotates the
// roles: the new A is written into D and the new E into H.
// The message word that round j needs four rounds ahead is expanded in the
// round itself: a separate expansion loop gets vectorised with loads that
// straddle earlier stores, which stalls store forwarding.
#define SM3_ROUND(A, B, C, D, E, F, G, H, j, FF, GG)      \
  do {                                                    \
    if ((j) + 4 >= 16) w[(j) + 4] = Expand(w, (j) + 4);   \
    const uint32_t a12 = Rotl(A, 12);                     \
    const uint32_t ss1 = Rotl(a12 + (E) + kRound.k[j], 7); \
    const uint32_t ss2 = ss1 ^ a12;                       \
    const uint32_t tt1 = FF(A, B, C) + (D) + ss2 + (w[j] ^ w[(j) + 4]); \
    const uint32_t tt2 = GG(E, F, G) + (H) + ss1 + w[j];  \
    B = Rotl(B, 9);                                       \
    F = Rotl(F, 19);                                      \
    D = tt1;                                              \
    H = P0(tt2);                                          \
  } while (0)

#define SM3_FOUR_ROUNDS(j, FF, GG)                         \
  SM3_ROUND(a, b, c, d, e, f, g, h, (j) + 0, FF, GG);      \
  SM3_ROUND(d, a, b, c, h, e, f, g, (j) + 1, FF, GG);      \
  SM3_ROUND(c, d, a, b, g, h, e, f, (j) + 2, FF, GG);      \
  SM3_ROUND(b, c, d, a, f, g, h, e, (j) + 3, FF, GG)

// Compresses `blocks` whole 64-byte blocks read straight from `data`. All 64
// rounds are written out: with every round number a constant, the expansion's
// test and the round constants' loads fold away, and the rounds of one block
// schedule as one stretch of code (some tenth faster than a loop of four).
[[gnu::always_inline]] inline void CompressBlocksBody(uint32_t state[8], const unsigned char* data, size_t blocks) {
  uint32_t w[68];
  while (blocks-- > 0) {
    for (int j = 0; j < 16; ++j) w[j] = LoadBig(data + 4 * j);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    SM3_FOUR_ROUNDS(0, SM3_FF0, SM3_GG0);
    SM3_FOUR_ROUNDS(4, SM3_FF0, SM3_GG0);
    SM3_FOUR_ROUNDS(8, SM3_FF0, SM3_GG0);
    SM3_FOUR_ROUNDS(12, SM3_FF0, SM3_GG0);
    SM3_FOUR_ROUNDS(16, SM3_FF1, SM3_GG1);
    SM3_FOUR_ROUNDS(20, SM3_FF1, SM3_GG1);
    SM3_FOUR_ROUNDS(24, SM3_FF1, SM3_GG1);
    SM3_FOUR_ROUNDS(28, SM3_FF1, SM3_GG1);
    SM3_FOUR_ROUNDS(32, SM3_FF1, SM3_GG1);
    SM3_FOUR_ROUNDS(36, SM3_FF1, SM3_GG1);
    SM3_FOUR_ROUNDS(40, SM3_FF1, SM3_GG1);
    SM3_FOUR_ROUNDS(44, SM3_FF1, SM3_GG1);
    SM3_FOUR_ROUNDS(48, SM3_FF1, SM3_GG1);
    SM3_FOUR_ROUNDS(52, SM3_FF1, SM3_GG1);
    SM3_FOUR_ROUNDS(56, SM3_FF1, SM3_GG1);
    SM3_FOUR_ROUNDS(60, SM3_FF1, SM3_GG1);
    state[0] ^= a; state[1] ^= b; state[2] ^= c; state[3] ^= d;
    state[4] ^= e; state[5] ^= f; state[6] ^= g; state[7] ^= h;
    data += kSm3BlockSize;
  }
}

void CompressBlocksPortable(uint32_t state[8], const unsigned char* data, size_t blocks) {
  CompressBlocksBody(state, data, blocks);
}

// Two thirds of a round's work are rotations. Processors with BMI2 rotate
// into a third register (rorx), which spares the copy a plain rotation needs
// to keep its operand: the same code compiled for them runs some tenth
// faster. The choice is made once, on the first use.
#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("bmi2")]] void CompressBlocksBmi2(uint32_t state[8], const unsigned char* data, size_t blocks) {
  CompressBlocksBody(state, data, blocks);
}
#endif

using CompressFunction = void (*)(uint32_t*, const unsigned char*, size_t);

CompressFunction ChooseCompress() {
#if defined(__x86_64__) && defined(__GNUC__)
  if (__builtin_cpu_supports("bmi2")) return CompressBlocksBmi2;
#endif
  return CompressBlocksPortable;
}

void CompressBlocks(uint32_t state[8], const unsigned char* data, size_t blocks) {
  static const CompressFunction compress = ChooseCompress();
  compress(state, data, blocks);
}

}  // namespace

void Sm3Init(Sm3Context* context) {
  context->total = 0;
  context->count = 0;
  std::memcpy(context->state, kInitialValue, sizeof kInitialValue);
}

void Sm3Update(Sm3Context* context, const void* data, size_t length) {
  if (length == 0) return;
  const auto* in = static_cast<const unsigned char*>(data);
  if (context->count > 0) {
    const size_t take = std::min<size_t>(kSm3BlockSize - context->count, length);
    std::memcpy(context->buffer + context->count, in, take);
    context->count += static_cast<uint32_t>(take);
    in += take;
    length -= take;
    if (context->count < kSm3BlockSize) return;
    CompressBlocks(context->state, context->buffer, 1);
    context->total += kSm3BlockSize;
    context->count = 0;
  }
  const size_t blocks = length / kSm3BlockSize;
  if (blocks > 0) {
    CompressBlocks(context->state, in, blocks);
    context->total += blocks * kSm3BlockSize;
    in += blocks * kSm3BlockSize;
    length -= blocks * kSm3BlockSize;
  }
  if (length > 0) {
    std::memcpy(context->buffer, in, length);
    context->count = static_cast<uint32_t>(length);
  }
}

void Sm3Final(Sm3Context* context, unsigned char out[kSm3DigestSize]) {
  const uint64_t bits = (context->total + context->count) * 8;
  const size_t tail = context->count < 56 ? kSm3BlockSize : 2 * kSm3BlockSize;
  context->buffer[context->count] = 0x80;
  std::memset(context->buffer + context->count + 1, 0, tail - context->count - 1 - 8);
  for (int i = 0; i < 8; ++i) {
    context->buffer[tail - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  }
  CompressBlocks(context->state, context->buffer, tail / kSm3BlockSize);
  for (int i = 0; i < 8; ++i) StoreBig(out + 4 * i, context->state[i]);
  std::memset(context->buffer, 0, sizeof context->buffer);
  context->count = 0;
}

void Sm3Digest(const void* data, size_t length, unsigned char out[kSm3DigestSize]) {
  Sm3Context context;
  Sm3Init(&context);
  Sm3Update(&context, data, length);
  Sm3Final(&context, out);
}

}  // namespace toolkit
