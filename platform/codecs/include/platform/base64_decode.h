// The one Base64 decoder of the tree (RFC 4648), header-only so that the
// CryptoAPI stand-ins and the toolkit's codec share it.
// DecodeBase64Into decodes `text` into `out`, which has room for
// text.size() / 4 * 3 + 3 bytes and may be the text's own storage (three
// bytes are written only after the four characters they come from have been
// read), and gives the decoded size or why the text was refused:
//   kLenient (the toolkit's codec): characters outside the alphabet are
//     skipped; a group with "=" fill ends the text (whatever follows is not
//     read); a text that ends inside a group is kIncompleteGroup.
//   kStrict (CryptStringToBinary): only blanks (space, tab, CR, LF) may stand
//     between the characters (else kStrayCharacter); after a group with fill
//     only blanks may follow (else kMisplacedFill); a last group of two or
//     three characters may go without its fill.
// Either way "=" in the first two places of a group, or a character after
// "=" within its group, is kMisplacedFill; a lone last character, or a last
// group with too little fill, is kIncompleteGroup. With urlSafeToo "-" and "_" count as "+" and "/".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

enum class Base64Reading { kLenient, kStrict };
enum class Base64Status { kOk, kMisplacedFill, kIncompleteGroup, kStrayCharacter };

struct Base64Decoded {
  Base64Status status;
  std::size_t size;
};

namespace base64_detail {

inline constexpr int kFill = 64;

// Value of a Base64 character (the URL-safe ones only when asked), kFill for
// "=", -1 for anything else.
constexpr int CharValue(unsigned char c, bool urlSafeToo) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || (urlSafeToo && c == '-')) return 62;
  if (c == '/' || (urlSafeToo && c == '_')) return 63;
  if (c == '=') return kFill;
  return -1;
}

constexpr bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The fast path: per position in a group, each character's value already
// shifted to its place, kBad for a character it leaves to the careful path
// ("=", skipped characters).
inline constexpr std::uint32_t kBad = 1u << 24;
struct GroupTables {
  std::uint32_t at[4][256];
  constexpr explicit GroupTables(bool urlSafeToo) : at() {
    for (int c = 0; c < 256; ++c) {
      const int v = CharValue(static_cast<unsigned char>(c), urlSafeToo);
      for (int place = 0; place < 4; ++place) {
        at[place][c] = v < 0 || v == kFill ? kBad : static_cast<std::uint32_t>(v) << (18 - 6 * place);
      }
    }
  }
};
inline constexpr GroupTables kStandardGroups(false);
inline constexpr GroupTables kUrlSafeGroups(true);

}  // namespace base64_detail

inline Base64Decoded DecodeBase64Into(std::string_view text, std::uint8_t* const out, bool urlSafeToo,
                                      Base64Reading reading) {
  using namespace base64_detail;
  const bool strict = reading == Base64Reading::kStrict;
  const GroupTables& tables = urlSafeToo ? kUrlSafeGroups : kStandardGroups;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::uint8_t* to = out;
  int group[4];
  int gathered = 0;
  std::size_t i = 0;
  while (i < size) {
    // Whole groups of plain alphabet characters, four at a time.
    if (gathered == 0) {
      for (; i + 4 <= size; i += 4, to += 3) {
        const std::uint32_t v = tables.at[0][in[i]] | tables.at[1][in[i + 1]] | tables.at[2][in[i + 2]] |
                                tables.at[3][in[i + 3]];
        if (v & kBad) break;
        to[0] = static_cast<std::uint8_t>(v >> 16);
        to[1] = static_cast<std::uint8_t>(v >> 8);
        to[2] = static_cast<std::uint8_t>(v);
      }
      if (i >= size) break;
    }
    // One character at a time: skipped characters, fill, a group's rest.
    const unsigned char c = in[i++];
    const int v = CharValue(c, urlSafeToo);
    if (v < 0) {
      if (strict && !IsBlank(c)) return {Base64Status::kStrayCharacter, 0};
      continue;
    }
    if (v != kFill && gathered > 0 && group[gathered - 1] == kFill) return {Base64Status::kMisplacedFill, 0};
    group[gathered++] = v;
    if (gathered < 4) continue;
    gathered = 0;
    const bool fill2 = group[2] == kFill;
    const bool fill3 = group[3] == kFill;
    if (group[0] == kFill || group[1] == kFill || (fill2 && !fill3)) return {Base64Status::kMisplacedFill, 0};
    *to++ = static_cast<std::uint8_t>((group[0] << 2) | (group[1] >> 4));
    if (!fill2) *to++ = static_cast<std::uint8_t>(((group[1] & 15) << 4) | (group[2] >> 2));
    if (!fill3) *to++ = static_cast<std::uint8_t>(((group[2] & 3) << 6) | group[3]);
    if (fill3) {
      if (!strict) break;
      for (; i < size; ++i) {
        if (!IsBlank(in[i])) return {Base64Status::kMisplacedFill, 0};
      }
    }
  }
  if (gathered != 0) {
    if (!strict || gathered == 1 || group[gathered - 1] == kFill) return {Base64Status::kIncompleteGroup, 0};
    *to++ = static_cast<std::uint8_t>((group[0] << 2) | (group[1] >> 4));
    if (gathered == 3) *to++ = static_cast<std::uint8_t>(((group[1] & 15) << 4) | (group[2] >> 2));
  }
  return {Base64Status::kOk, static_cast<std::size_t>(to - out)};
}

}  // namespace platform
