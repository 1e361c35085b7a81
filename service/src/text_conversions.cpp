#include "service/text_conversions.h"

#include <algorithm>
#include <cstring>

#include "percent_decoding.h"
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
  text.resize(PercentDecodeRange(text.data(), 0, text.size()));
}

void UrlDecodeTwiceInPlace(std::string& text, size_t from, size_t size) {
  from = std::min(from, text.size());
  size = std::min(size, text.size() - from);
  text.resize(PercentDecodeTwiceRange(text.data(), from, from + size));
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
