#include "base64_wide.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TOOLKIT_WIDE_BASE64 1
#endif

namespace toolkit {

#ifdef TOOLKIT_WIDE_BASE64
namespace {

constexpr size_t kBlock = 24;

// Each 32-bit lane takes three input bytes b0 b1 b2 and is split into the
// four 6-bit values in text order, one per byte; the table then adds to each
// value the distance to its character.
__attribute__((target("avx2"))) size_t EncodeAvx2(const std::uint8_t* data, size_t size, char* out, char c62,
                                                  char c63) {
  // The low half is loaded from the block's start and uses its bytes 0..11;
  // the high half is loaded 8 bytes on and uses its bytes 4..15 (the block's
  // 12..23), so no load reaches past the block.
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                          5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14);
  const __m256i highMask = _mm256_set1_epi32(0x0fc0fc00);
  const __m256i highShift = _mm256_set1_epi32(0x04000040);
  const __m256i lowMask = _mm256_set1_epi32(0x003f03f0);
  const __m256i lowShift = _mm256_set1_epi32(0x01000010);
  // Distance from a value to its character, by class: 0..25, 26..51, then
  // 52..61 one by one (all "0".."9"), 62 and 63.
  const char d62 = static_cast<char>(c62 - 62);
  const char d63 = static_cast<char>(c63 - 63);
  const __m256i distance = _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, d62, d63, 0, 0,  //
                                            65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, d62, d63, 0, 0);
  const __m256i above51 = _mm256_set1_epi8(51);
  const __m256i above25 = _mm256_set1_epi8(25);
  size_t done = 0;
  for (; size - done >= kBlock; done += kBlock, out += 32) {
    const std::uint8_t* block = data + done;
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8));
    const __m256i bytes = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), spread);
    const __m256i values =
        _mm256_or_si256(_mm256_mulhi_epu16(_mm256_and_si256(bytes, highMask), highShift),
                        _mm256_mullo_epi16(_mm256_and_si256(bytes, lowMask), lowShift));
    // Class index: 0 for 0..25, 1 for 26..51, 2..13 for 52..63.
    const __m256i index =
        _mm256_sub_epi8(_mm256_subs_epu8(values, above51), _mm256_cmpgt_epi8(values, above25));
    const __m256i text = _mm256_add_epi8(values, _mm256_shuffle_epi8(distance, index));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), text);
  }
  return done;
}

bool HasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

}  // namespace

size_t EncodeWideBlocks(const std::uint8_t* data, size_t size, char* out, char c62, char c63) {
  if (size < kBlock || !HasAvx2()) return 0;
  return EncodeAvx2(data, size, out, c62, c63);
}

#else

size_t EncodeWideBlocks(const std::uint8_t*, size_t, char*, char, char) { return 0; }

#endif

}  // namespace toolkit
