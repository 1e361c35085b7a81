// Percent-decoding of a text in place, once or twice over (the UrlDecode
// calls of platform/percent_coding.h). Both decoders read data[from, end) and
// write the decoded bytes to data[0, ...), returning how many were written
// (never more than end - from); nothing is allocated. Decoding twice is
// decoding once applied to what decoding once makes, in one pass.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/hex_text.h"
#include "platform/percent_coding.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace platform {
namespace {

// The digits of "%XY": 0-9, then letters from 10 on (A and a alike, beyond F
// too); -1 for any other byte.
constexpr const HexDigitTable& kHex = kHexDigitTable<HexLetters::kAToZ>;

// Bytes looked ahead for the next "%" at a time: a run found is still in
// the cache when it is moved.
constexpr size_t kDecodeWindow = 1 << 16;

// The "%" signs among the eight bytes of `word`: the high bit of each such
// byte set, every other bit clear (exact for each byte, with no carry from
// one byte into the next).
inline uint64_t PercentSigns(uint64_t word) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const uint64_t x = word ^ 0x2525252525252525ull;  // "%" bytes become zero
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// The bytes of a word in memory order before its first "%" sign.
inline size_t BytesBeforeSign(uint64_t signs) {
  const int bits =
      std::endian::native == std::endian::little ? std::countr_zero(signs) : std::countl_zero(signs);
  return static_cast<size_t>(bits) / 8;
}

// The byte the first decoding makes of data[at, ...): a "%XY" escape or the
// byte itself; `after` is where the next one starts.
inline unsigned char DecodedOnce(const char* data, size_t at, size_t end, size_t& after) {
  if (data[at] == '%' && end - at > 2) {
    const int high = kHex[static_cast<unsigned char>(data[at + 1])];
    const int low = kHex[static_cast<unsigned char>(data[at + 2])];
    if ((high | low) >= 0) {
      after = at + 3;
      return static_cast<unsigned char>(16 * high + low);
    }
  }
  after = at + 1;
  return static_cast<unsigned char>(data[at]);
}

// Decoding twice, a step at a time, from data[in] (where an escape or a
// byte of its own starts) until `in` reaches `until` or passes it; `out` is
// where the next decoded byte goes, and the new one is returned. The second
// decoding reads the first one's bytes as DecodedOnce makes them, a "%" and
// the two after it. A "%" of the first decoding is never a digit of an
// escape before it, so each escape is decided where it starts. The common
// shape, "%25" and two digits, becomes its byte at once; runs without "%"
// move eight bytes at a time, and not at all while nothing has shifted.
size_t DecodeTwiceSteps(char* data, size_t& in, size_t out, size_t until, size_t end) {
  while (in < until) {
    if (data[in] != '%') {
      if (end - in < 8) {
        data[out++] = data[in++];
        continue;
      }
      uint64_t word;
      std::memcpy(&word, data + in, 8);
      const uint64_t signs = PercentSigns(word);
      if (signs == 0) {
        // A longer run: up to the next "%" within the window, as one block.
        const size_t window = std::min(end - in, kDecodeWindow);
        const char* next = static_cast<const char*>(std::memchr(data + in + 8, '%', window - 8));
        const size_t run = next ? static_cast<size_t>(next - (data + in)) : window;
        if (out != in) std::memmove(data + out, data + in, run);
        in += run;
        out += run;
        continue;
      }
      const size_t run = BytesBeforeSign(signs);
      // A whole word may be stored when it lands wholly before what is still
      // to be read: the bytes past the run are written over later.
      if (in - out >= 8) {
        std::memcpy(data + out, &word, 8);
      } else if (out != in) {
        std::memmove(data + out, data + in, run);
      }
      in += run;
      out += run;
    }
    // data[in] is a "%".
    if (end - in >= 5 && data[in + 1] == '2' && data[in + 2] == '5') {
      const int high = kHex[static_cast<unsigned char>(data[in + 3])];
      const int low = kHex[static_cast<unsigned char>(data[in + 4])];
      if ((high | low) >= 0) {
        data[out++] = static_cast<char>((16 * high + low) & 0xFF);
        in += 5;
        continue;
      }
    }
    size_t second = 0;
    const unsigned char first = DecodedOnce(data, in, end, second);
    if (first == '%' && second < end) {
      size_t third = 0;
      const unsigned char high = DecodedOnce(data, second, end, third);
      if (third < end) {
        size_t next = 0;
        const unsigned char low = DecodedOnce(data, third, end, next);
        if ((kHex[high] | kHex[low]) >= 0) {
          data[out++] = static_cast<char>((16 * kHex[high] + kHex[low]) & 0xFF);
          in = next;
          continue;
        }
      }
    }
    data[out++] = static_cast<char>(first);
    in = second;
  }
  return out;
}

size_t DecodeTwicePortable(char* data, size_t from, size_t end) {
  size_t in = from;
  return DecodeTwiceSteps(data, in, 0, end, end);
}

#if defined(__x86_64__) && defined(__GNUC__)

// Processors with AVX-512 byte compression (VBMI2) decode 64 bytes a step
// when every "%" among them starts the common shape, "%25" and two digits
// (what a page's double encoding makes of a byte): each such escape becomes
// its byte in place of the "%", its other four bytes are dropped, and what
// is kept is packed together and stored at once. A step that holds any
// other "%" goes through DecodeTwiceSteps, which decides the same. The step
// reads four bytes past its 64 (the digits of an escape at its end), so the
// last 67 bytes or fewer are decoded by DecodeTwiceSteps too.
#define WIDE_TARGET [[gnu::target("avx512f,avx512bw,avx512vbmi2,popcnt,bmi2")]]

constexpr size_t kStep = 64;

// The digits' values of the bytes of `bytes` (as kHex has them: the vector
// form of HexLetters::kAToZ) and, in `valid`, which bytes are digits.
WIDE_TARGET inline __m512i DigitValues(__m512i bytes, __mmask64& valid) {
  const __m512i fromZero = _mm512_sub_epi8(bytes, _mm512_set1_epi8('0'));
  const __m512i fromA = _mm512_sub_epi8(_mm512_or_si512(bytes, _mm512_set1_epi8(0x20)), _mm512_set1_epi8('a'));
  const __mmask64 digit = _mm512_cmple_epu8_mask(fromZero, _mm512_set1_epi8(9));
  const __mmask64 letter = _mm512_cmple_epu8_mask(fromA, _mm512_set1_epi8(25));
  valid = digit | letter;
  return _mm512_mask_blend_epi8(digit, _mm512_add_epi8(fromA, _mm512_set1_epi8(10)), fromZero);
}

WIDE_TARGET size_t DecodeTwiceWide(char* data, size_t from, size_t end) {
  size_t in = from;
  size_t out = 0;
  const __m512i percent = _mm512_set1_epi8('%');
  while (end - in >= kStep + 4) {
    const __m512i bytes = _mm512_loadu_si512(data + in);
    const __mmask64 signs = _mm512_cmpeq_epi8_mask(bytes, percent);
    if (signs == 0) {
      // Nothing to decode: moved as it stands, if at all. The store ends
      // at in + 64 at the latest, before anything still to be read.
      if (out != in) _mm512_storeu_si512(data + out, bytes);
      in += kStep;
      out += kStep;
      continue;
    }
    __mmask64 highValid = 0;
    __mmask64 lowValid = 0;
    const __m512i high = DigitValues(_mm512_loadu_si512(data + in + 3), highValid);
    const __m512i low = DigitValues(_mm512_loadu_si512(data + in + 4), lowValid);
    const __mmask64 escapes = signs & highValid & lowValid &
                              _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(data + in + 1), _mm512_set1_epi8('2')) &
                              _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(data + in + 2), _mm512_set1_epi8('5'));
    if (escapes != signs) {
      out = DecodeTwiceSteps(data, in, out, in + kStep, end);
      continue;
    }
    // 16 * high + low, modulo 256: the 16-bit shift carries nothing into a
    // byte's upper half that the mask keeps.
    const __m512i decoded = _mm512_add_epi8(_mm512_and_si512(_mm512_slli_epi16(high, 4), _mm512_set1_epi8(-16)), low);
    const __mmask64 dropped = (escapes << 1) | (escapes << 2) | (escapes << 3) | (escapes << 4);
    const __mmask64 kept = ~dropped;
    const __m512i packed = _mm512_maskz_compress_epi8(kept, _mm512_mask_blend_epi8(escapes, bytes, decoded));
    const auto count = static_cast<unsigned>(_mm_popcnt_u64(kept));
    _mm512_mask_storeu_epi8(data + out, _bzhi_u64(~0ull, count), packed);
    out += count;
    // Escapes lie five bytes apart at least: one at most starts in the last
    // four bytes, and its end runs into the next step.
    const uint64_t late = escapes >> (kStep - 4);
    in += kStep + (late ? 1 + static_cast<size_t>(std::countr_zero(late)) : 0);
  }
  return DecodeTwiceSteps(data, in, out, end, end);
}

#undef WIDE_TARGET

using DecodeFunction = size_t (*)(char*, size_t, size_t);

DecodeFunction ChooseDecodeTwice() {
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
      __builtin_cpu_supports("popcnt")) {
    return DecodeTwiceWide;
  }
  return DecodeTwicePortable;
}

#else

using DecodeFunction = size_t (*)(char*, size_t, size_t);

DecodeFunction ChooseDecodeTwice() { return DecodeTwicePortable; }

#endif

size_t PercentDecodeRange(char* data, size_t from, size_t end) {
  size_t in = from;
  size_t out = 0;
  // Runs without "%" move as blocks, and not at all while nothing has shifted.
  while (in < end) {
    if (data[in] == '%' && in + 2 < end) {
      const int high = kHex[static_cast<unsigned char>(data[in + 1])];
      const int low = kHex[static_cast<unsigned char>(data[in + 2])];
      if (high >= 0 && low >= 0) {
        data[out++] = static_cast<char>((16 * high + low) & 0xFF);
        in += 3;
        continue;
      }
    }
    // Up to the next "%" (at least this byte), within the window.
    const size_t window = std::min(end - in - 1, kDecodeWindow);
    const char* next = static_cast<const char*>(std::memchr(data + in + 1, '%', window));
    const size_t run = next ? static_cast<size_t>(next - (data + in)) : window + 1;
    if (out != in) std::memmove(data + out, data + in, run);
    out += run;
    in += run;
  }
  return out;
}

size_t PercentDecodeTwiceRange(char* data, size_t from, size_t end) {
  static const DecodeFunction decode = ChooseDecodeTwice();
  return decode(data, from, end);
}

}  // namespace

std::string UrlDecode(const std::string& text) {
  std::string out(text);
  UrlDecodeInPlace(out);
  return out;
}

std::string UrlDecodeTwice(const std::string& text) {
  std::string out(text);
  UrlDecodeTwiceInPlace(out, 0, out.size());
  return out;
}

void UrlDecodeInPlace(std::string& text) { text.resize(PercentDecodeRange(text.data(), 0, text.size())); }

void UrlDecodeTwiceInPlace(std::string& text, size_t from, size_t size) {
  from = std::min(from, text.size());
  size = std::min(size, text.size() - from);
  text.resize(PercentDecodeTwiceRange(text.data(), from, from + size));
}

}  // namespace platform
