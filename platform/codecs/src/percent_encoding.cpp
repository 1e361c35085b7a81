#include <cstring>

#include "platform/hex_text.h"
#include "platform/percent_coding.h"

namespace platform {
namespace {

constexpr bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~' || c == '!' || c == '*' || c == '\'' || c == '(' || c == ')';
}

// Each byte percent-encoded twice: the byte itself when it is unreserved,
// else "%25" and its two digits; kept in 8 bytes so that a whole entry can
// be stored at once and the write position moved on by its width.
struct TwiceTable {
  char text[256][8];
  unsigned char width[256];
  constexpr TwiceTable() : text(), width() {
    for (int c = 0; c < 256; ++c) {
      if (Unreserved(static_cast<unsigned char>(c))) {
        text[c][0] = static_cast<char>(c);
        width[c] = 1;
      } else {
        const char escaped[5] = {'%', '2', '5', HexDigitOf(static_cast<unsigned>(c) >> 4, HexCase::kUpper),
                                 HexDigitOf(static_cast<unsigned>(c), HexCase::kUpper)};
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

std::string UrlEncode(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (Unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      AppendHexByte(out, c, HexCase::kUpper);
    }
  }
  return out;
}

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

}  // namespace platform
