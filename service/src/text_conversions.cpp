#include "service/text_conversions.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/code_page.h"
#include "platform/os_version.h"

namespace {

// Conversions read their input up to its first zero character.
std::string_view UpToZero(const std::string& text) {
  return std::string_view(text.data(), strnlen(text.data(), text.size()));
}

std::u16string_view UpToZero(const std::u16string& text) {
  size_t end = text.find(u'\0');
  return std::u16string_view(text).substr(0, end == std::u16string::npos ? text.size() : end);
}

bool Convert(UINT from, UINT to, const std::string& in, std::string& out) {
  std::string result;
  if (!platform::ConvertCodePage(from, to, UpToZero(in), result)) return false;
  out = std::move(result);
  return true;
}

constexpr bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~' || c == '!' || c == '*' || c == '\'' || c == '(' || c == ')';
}

}  // namespace

bool AnsiToUtf8(const std::string& in, std::string& out) { return Convert(CP_ACP, CP_UTF8, in, out); }
bool Utf8ToAnsi(const std::string& in, std::string& out) { return Convert(CP_UTF8, CP_ACP, in, out); }
bool Utf8ToGbk(const std::string& in, std::string& out) {
  // GBK writes ASCII as UTF-8 does: such text needs no conversion.
  const std::string_view text = UpToZero(in);
  if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    out.assign(text);
    return true;
  }
  return Convert(CP_UTF8, CP_GBK, in, out);
}

bool WideToUtf8(const std::u16string& in, std::string& out) {
  std::string result;
  if (!platform::Utf16ToMultiByte(CP_UTF8, UpToZero(in), result)) return false;
  out = std::move(result);
  return true;
}

bool Utf8ToWide(const std::string& in, std::u16string& out) {
  std::u16string result;
  if (!platform::MultiByteToUtf16(CP_UTF8, UpToZero(in), result)) return false;
  out = std::move(result);
  return true;
}

char HexDigitChar(int value) { return "0123456789ABCDEF"[value & 15]; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return -1;
}

std::string UrlEncode(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (Unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(HexDigitChar(c >> 4));
      out.push_back(HexDigitChar(c & 15));
    }
  }
  return out;
}

namespace {

// Each byte percent-encoded twice: the byte itself when it is unreserved,
// else "%25" and its two digits; kept in 8 bytes so that a whole entry can
// be stored at once and the write position moved on by its width.
struct TwiceTable {
  char text[256][8];
  unsigned char width[256];
  constexpr TwiceTable() : text(), width() {
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (int c = 0; c < 256; ++c) {
      if (Unreserved(static_cast<unsigned char>(c))) {
        text[c][0] = static_cast<char>(c);
        width[c] = 1;
      } else {
        const char escaped[5] = {'%', '2', '5', kDigits[c >> 4], kDigits[c & 15]};
        for (int i = 0; i < 5; ++i) text[c][i] = escaped[i];
        width[c] = 5;
      }
    }
  }
};
constexpr TwiceTable kTwice;

// The number of bytes of `text` that are escaped, in four independent sums
// so that the table reads of neighbouring bytes overlap.
size_t EscapedCount(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  size_t sums[4] = {0, 0, 0, 0};
  for (; end - p >= 4; p += 4) {
    for (int i = 0; i < 4; ++i) sums[i] += kTwice.width[p[i]] >> 2;
  }
  for (; p != end; ++p) sums[0] += kTwice.width[*p] >> 2;
  return sums[0] + sums[1] + sums[2] + sums[3];
}

// Encodes `text` twice into `to` (room for at least its encoded size);
// returns the end of what it wrote.
char* EncodeTwiceInto(std::string_view text, char* to, size_t room) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  char* const stop = to + room;
  // Whole table entries while four of them fit, then each entry's own width.
  while (end - p >= 4 && stop - to >= 4 * 5 + 3) {
    for (int i = 0; i < 4; ++i) {
      std::memcpy(to, kTwice.text[p[i]], 8);
      to += kTwice.width[p[i]];
    }
    p += 4;
  }
  for (; p != end; ++p) {
    std::memcpy(to, kTwice.text[*p], kTwice.width[*p]);
    to += kTwice.width[*p];
  }
  return to;
}

// Encodes `text` `times` times twice over (times above 1) into `to`.
void EncodeManyTimesInto(std::string_view text, char* to, int times) {
  const size_t twentyFives = static_cast<size_t>(2 * times - 1);
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (kTwice.width[c] == 1) {
      *to++ = byte;
      continue;
    }
    *to++ = '%';
    for (size_t i = 0; i < twentyFives; ++i) {
      *to++ = '2';
      *to++ = '5';
    }
    *to++ = kTwice.text[c][3];
    *to++ = kTwice.text[c][4];
  }
}

}  // namespace

size_t UrlEncodedTwiceSize(std::string_view text, int times) {
  // Encoded once a byte is itself or "%XY"; each further encoding turns the
  // "%" into "%25" and leaves the digits: after k encodings "%", k - 1 times
  // "25", then the digits.
  const size_t escaped = 2 * static_cast<size_t>(2 * times - 1) + 3;
  return text.size() + (escaped - 1) * EscapedCount(text);
}

void UrlEncodeTwiceAppend(std::string_view text, std::string& out, int times) {
  if (text.empty()) return;
  const size_t at = out.size();
  // With room reserved for every byte escaped, the text is written without
  // counting its size first.
  const size_t mostly = 5 * text.size();
  if (times == 1 && mostly / 5 == text.size() && out.capacity() - at >= mostly) {
    out.resize(at + mostly);
    char* const begin = out.data() + at;
    out.resize(static_cast<size_t>(EncodeTwiceInto(text, begin, mostly) - out.data()));
    return;
  }
  const size_t size = UrlEncodedTwiceSize(text, times);
  out.resize(at + size);
  if (times == 1) {
    EncodeTwiceInto(text, out.data() + at, size);
  } else {
    EncodeManyTimesInto(text, out.data() + at, times);
  }
}

std::string UrlEncodeTwice(std::string_view text) {
  std::string out;
  UrlEncodeTwiceAppend(text, out);
  return out;
}

namespace {

// Value of each byte as a digit of "%XY" (HexDigitValue: letters beyond F
// count on, as UrlDecode reads them); -1 for any other byte.
struct HexTable {
  signed char value[256];
  constexpr HexTable() : value() {
    for (int c = 0; c < 256; ++c) {
      value[c] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                          : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                                          : c >= 'a' && c <= 'z' ? c - 'a' + 10
                                                                 : -1);
    }
  }
};
constexpr HexTable kHex;

// Bytes looked ahead for the next "%" at a time: a run found is still in
// the cache when it is moved.
constexpr size_t kDecodeWindow = 1 << 16;

// Decodes data[from, end) into data[0, ...) and returns the decoded length.
// Runs without "%" move as blocks, and not at all while nothing has shifted.
size_t DecodeRange(char* data, size_t from, size_t end) {
  size_t in = from;
  size_t out = 0;
  while (in < end) {
    if (data[in] == '%' && in + 2 < end) {
      const int high = kHex.value[static_cast<unsigned char>(data[in + 1])];
      const int low = kHex.value[static_cast<unsigned char>(data[in + 2])];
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
    const int high = kHex.value[static_cast<unsigned char>(data[at + 1])];
    const int low = kHex.value[static_cast<unsigned char>(data[at + 2])];
    if ((high | low) >= 0) {
      after = at + 3;
      return static_cast<unsigned char>(16 * high + low);
    }
  }
  after = at + 1;
  return static_cast<unsigned char>(data[at]);
}

// DecodeRange applied twice, in one pass: the second decoding reads the
// first one's bytes as DecodedOnce makes them, a "%" and the two after it.
// A "%" of the first decoding is never a digit of an escape before it, so
// each escape is decided where it starts. The common shape, "%25" and two
// digits, becomes its byte at once; runs without "%" move eight bytes at a
// time, and not at all while nothing has shifted.
size_t DecodeTwiceRange(char* data, size_t from, size_t end) {
  size_t in = from;
  size_t out = 0;
  while (in < end) {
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
      const int high = kHex.value[static_cast<unsigned char>(data[in + 3])];
      const int low = kHex.value[static_cast<unsigned char>(data[in + 4])];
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
        if ((kHex.value[high] | kHex.value[low]) >= 0) {
          data[out++] = static_cast<char>((16 * kHex.value[high] + kHex.value[low]) & 0xFF);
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

void UrlDecodeInPlace(std::string& text) {
  text.resize(DecodeRange(text.data(), 0, text.size()));
}

void UrlDecodeTwiceInPlace(std::string& text, size_t from, size_t size) {
  from = std::min(from, text.size());
  size = std::min(size, text.size() - from);
  text.resize(DecodeTwiceRange(text.data(), from, from + size));
}

void SplitWide(const std::u16string& text, char16_t separator, std::list<std::u16string>& out) {
  size_t start = 0;
  while (start < text.size()) {
    size_t found = text.find(separator, start);
    if (found == std::u16string::npos) break;
    if (found > start) out.push_back(text.substr(start, found - start));
    start = found + 1;
  }
  if (start < text.size()) out.push_back(text.substr(start));
}

int GetOsVersionClass() { return platform::OsVersionClass(); }
