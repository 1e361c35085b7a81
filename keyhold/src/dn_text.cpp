#include "dn_text.h"

#include <algorithm>

#include "platform/hex_text.h"

namespace keyhold {
namespace {

std::u16string TrimBlanks(std::u16string_view text) {
  size_t start = text.find_first_not_of(u' ');
  if (start == std::u16string_view::npos) return {};
  size_t end = text.find_last_not_of(u' ');
  return std::u16string(text.substr(start, end - start + 1));
}

// towupper as the run-time library's "C" locale has it: ASCII letters only,
// whatever locale the hosting process has chosen.
char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

bool SamePair(const DnPair& a, const DnPair& b) {
  return equalIgnoringCase(a.first, b.first) == 0 && equalIgnoringCase(a.second, b.second) == 0;
}

// A character that is no hex digit reads as 0.
int HexDigit(char c) { return std::max(platform::HexDigitValue(static_cast<unsigned char>(c)), 0); }

}  // namespace

std::vector<DnPair> splitDistinguishedName(std::u16string_view dn) {
  std::vector<DnPair> pairs;
  bool quoted = false;
  size_t start = 0;
  size_t split = std::u16string_view::npos;
  for (size_t i = 0; i <= dn.size(); ++i) {
    bool end = i == dn.size();
    char16_t c = end ? u'\0' : dn[i];
    if (!end && c == u'"') {
      quoted = !quoted;
    } else if (!end && c == u'=') {
      split = i;
    }
    if (end || (c == u',' && !quoted)) {
      if (split != std::u16string_view::npos) {
        pairs.emplace_back(TrimBlanks(dn.substr(start, split - start)),
                           TrimBlanks(dn.substr(split + 1, i - split - 1)));
      }
      start = i + 1;
      split = std::u16string_view::npos;
    }
  }
  return pairs;
}

int equalIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return 2;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return 2;
  }
  return 0;
}

int compareDistinguishedNames(std::u16string_view a, std::u16string_view b) {
  std::vector<DnPair> left = splitDistinguishedName(a);
  std::vector<DnPair> right = splitDistinguishedName(b);
  if (left.size() != right.size()) return 2;
  size_t n = left.size();
  for (size_t i = 0; i < n; ++i) {
    if (!SamePair(left[i], right[i]) && !SamePair(left[i], right[n - 1 - i])) return 2;
  }
  return 0;
}

std::u16string removeBlanks(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text) {
    if (c != u' ') out += c;
  }
  return out;
}

Bytes hexTextToBytes(std::string_view text) {
  Bytes out;
  if (text.size() % 2) return out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    out.push_back(static_cast<uint8_t>((HexDigit(text[i]) << 4) | HexDigit(text[i + 1])));
  }
  return out;
}

}  // namespace keyhold
