#include "service/answer_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// Bytes a JSON string needs in place of each byte: 1 for those copied as
// they stand, 2 for the short escapes, 6 for "\u00XX".
struct EscapeWidths {
  unsigned char width[256];
  constexpr EscapeWidths() : width() {
    for (int c = 0; c < 256; ++c) width[c] = c >= 0x20 ? 1 : 6;
    width[static_cast<unsigned char>('"')] = 2;
    width[static_cast<unsigned char>('\\')] = 2;
    for (char c : {'\b', '\f', '\n', '\r', '\t'}) width[static_cast<unsigned char>(c)] = 2;
  }
};
constexpr EscapeWidths kEscape;

}  // namespace

std::string JsonEscape(const std::string& text) {
  std::string out;
  JsonEscapeAppend(text, out);
  return out;
}

void JsonEscapeAppend(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size());
  const char* const end = text.data() + text.size();
  const char* run = text.data();
  for (const char* p = run; p != end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (kEscape.width[byte] == 1) continue;
    out.append(run, static_cast<size_t>(p - run));  // the safe bytes before it, at once
    run = p + 1;
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
        out += escaped;
      }
    }
  }
  out.append(run, static_cast<size_t>(end - run));
}

namespace {

// Whether any of the eight bytes of `word` needs an escape: below 0x20, '"'
// or '\\' (the usual has-zero-byte tests on the word).
bool AnyEscaped(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t below = (word - kOnes * 0x20) & ~word & kHighs;
  return (below | hasZero(word ^ (kOnes * '"')) | hasZero(word ^ (kOnes * '\\'))) != 0;
}

}  // namespace

size_t JsonEscapedSize(std::string_view text) {
  // Eight bytes at a time while none needs an escape, byte by byte otherwise.
  size_t size = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (!AnyEscaped(word)) {
      size += 8;
    } else {
      for (int i = 0; i < 8; ++i) size += kEscape.width[static_cast<unsigned char>(p[i])];
    }
    p += 8;
  }
  for (; p != end; ++p) size += kEscape.width[static_cast<unsigned char>(*p)];
  return size;
}

bool IsCallbackName(const std::string& name) {
  if (name.empty() || name.size() > kMaxCallbackLength) return false;
  bool atNameStart = true;
  for (char c : name) {
    if (atNameStart) {
      if (!IsNameStart(c)) return false;
      atNameStart = false;
    } else if (c == '.') {
      atNameStart = true;
    } else if (!IsNameChar(c)) {
      return false;
    }
  }
  return !atNameStart;
}

std::string HttpDateText(std::time_t when) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm parts{};
  if (!gmtime_r(&when, &parts)) return "Thu Jan  1 00:00:00 1970 GMT";
  char text[64];
  std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d GMT", kDays[parts.tm_wday % 7],
                kMonths[parts.tm_mon % 12], parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                parts.tm_year + 1900);
  return text;
}
