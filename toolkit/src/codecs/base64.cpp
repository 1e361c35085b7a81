#include "toolkit/base64.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "base64_wide.h"
#include "corvane/failure.h"

namespace toolkit {
namespace {

using corvane::ErrorCode;
using corvane::Fail;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr int kLineWidth = 64;
constexpr int kFill = 64;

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

// Every pair of Base64 characters by the 12 bits they stand for: three bytes
// are written as two table entries.
struct PairTable {
  char pair[4096][2];
  constexpr explicit PairTable(const char* alphabet) : pair() {
    for (int i = 0; i < 4096; ++i) {
      pair[i][0] = alphabet[i >> 6];
      pair[i][1] = alphabet[i & 63];
    }
  }
};
constexpr PairTable kPairs(kAlphabet);
constexpr PairTable kUrlSafePairs(kUrlSafeAlphabet);

// Encodes the whole groups of `data` (size a multiple of 3) into `out`, in
// wide blocks where the processor can, the rest pair by pair.
void EncodeGroups(const std::uint8_t* data, size_t size, char* out, const char* alphabet, const PairTable& pairs) {
  const size_t wide = EncodeWideBlocks(data, size, out, alphabet[62], alphabet[63]);
  data += wide;
  size -= wide;
  out += wide / 3 * 4;
  for (size_t i = 0; i < size; i += 3, out += 4) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    std::memcpy(out, pairs.pair[v >> 12], 2);
    std::memcpy(out + 2, pairs.pair[v & 4095], 2);
  }
}

// Encodes the last 1 or 2 bytes as a group with "=" fill; returns its end.
char* EncodeTail(const std::uint8_t* data, size_t size, char* out, const char* alphabet) {
  if (size == 0) return out;
  const uint32_t v = (uint32_t{data[0]} << 16) | (size == 2 ? uint32_t{data[1]} << 8 : 0);
  *out++ = alphabet[(v >> 18) & 63];
  *out++ = alphabet[(v >> 12) & 63];
  *out++ = size == 2 ? alphabet[(v >> 6) & 63] : '=';
  *out++ = '=';
  return out;
}

// The decoder's fast path: per position in a group, each character's value
// already shifted to its place, kBad for a character it leaves to the
// careful path ("=", skipped characters).
constexpr uint32_t kBad = 1u << 24;
struct GroupTables {
  uint32_t at[4][256];
  constexpr explicit GroupTables(bool urlSafeToo) : at() {
    for (int c = 0; c < 256; ++c) {
      const int v = CharValue(static_cast<unsigned char>(c), urlSafeToo);
      for (int place = 0; place < 4; ++place) {
        at[place][c] = v < 0 || v == kFill ? kBad : static_cast<uint32_t>(v) << (18 - 6 * place);
      }
    }
  }
};
constexpr GroupTables kStandardGroups(false);
constexpr GroupTables kUrlSafeGroups(true);

// Decodes `text` into `out` (room for size / 4 * 3 bytes) and returns the
// decoded size. Three bytes are written only after the four characters they
// come from have been read, so `out` may be the text's own storage.
size_t DecodeInto(std::string_view text, std::uint8_t* const out, bool urlSafeToo) {
  const GroupTables& tables = urlSafeToo ? kUrlSafeGroups : kStandardGroups;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  std::uint8_t* to = out;
  int group[4];
  int gathered = 0;
  size_t i = 0;
  while (i < size) {
    // Whole groups of plain alphabet characters, four at a time.
    if (gathered == 0) {
      for (; i + 4 <= size; i += 4, to += 3) {
        const uint32_t v = tables.at[0][in[i]] | tables.at[1][in[i + 1]] | tables.at[2][in[i + 2]] |
                           tables.at[3][in[i + 3]];
        if (v & kBad) break;
        to[0] = static_cast<std::uint8_t>(v >> 16);
        to[1] = static_cast<std::uint8_t>(v >> 8);
        to[2] = static_cast<std::uint8_t>(v);
      }
      if (i >= size) break;
    }
    // One character at a time: skipped characters, fill, a group's rest.
    const int v = CharValue(in[i++], urlSafeToo);
    if (v < 0) continue;
    group[gathered++] = v;
    if (gathered < 4) continue;
    gathered = 0;
    const bool fill2 = group[2] == kFill;
    const bool fill3 = group[3] == kFill;
    if (group[0] == kFill || group[1] == kFill || (fill2 && !fill3)) {
      Fail(ErrorCode::kBase64Decode, "misplaced Base64 fill");
    }
    *to++ = static_cast<std::uint8_t>((group[0] << 2) | (group[1] >> 4));
    if (fill2) break;
    *to++ = static_cast<std::uint8_t>(((group[1] & 15) << 4) | (group[2] >> 2));
    if (fill3) break;
    *to++ = static_cast<std::uint8_t>(((group[2] & 3) << 6) | group[3]);
  }
  if (gathered != 0) Fail(ErrorCode::kBase64Decode, "incomplete Base64 group");
  return static_cast<size_t>(to - out);
}

Bytes Decode(std::string_view text, bool urlSafeToo) {
  Bytes out(text.size() / 4 * 3 + 3);
  out.resize(DecodeInto(text, out.data(), urlSafeToo));
  return out;
}

// The encoded text of `data` in `alphabet` (with its pair table), a line
// feed after every `kLineWidth` characters when wrapping.
// Input bytes encoded per block: whole lines, so line feeds fall at the same
// places whatever the block boundaries.
constexpr size_t kBlockBytes = kLineWidth / 4 * 3 * 256;
constexpr size_t kBlockChars = kBlockBytes / 3 * 4 + kBlockBytes / (kLineWidth / 4 * 3) + 4;

// Encodes `size` bytes into `to`, a line feed after every whole line when
// wrapping; the last block also ends a shorter last line (or an empty text)
// with a line feed. Returns the end.
char* EncodeBlock(const std::uint8_t* from, size_t size, char* to, bool wrap, bool last, bool empty,
                  const char* alphabet, const PairTable& pairs) {
  const size_t lineBytes = wrap ? kLineWidth / 4 * 3 : size / 3 * 3;
  while (lineBytes != 0 && size >= lineBytes) {
    EncodeGroups(from, lineBytes, to, alphabet, pairs);
    to += lineBytes / 3 * 4;
    from += lineBytes;
    size -= lineBytes;
    if (wrap) *to++ = '\n';
  }
  const char* const lastLine = to;
  const size_t whole = size / 3 * 3;
  EncodeGroups(from, whole, to, alphabet, pairs);
  to += whole / 3 * 4;
  to = EncodeTail(from + whole, size - whole, to, alphabet);
  if (wrap && last && (empty || to != lastLine)) *to++ = '\n';
  return to;
}

// The text is built block by block through a small buffer and appended to
// `out`, so its storage is written once (no zero fill ahead of the encoding).
void EncodeAppend(ByteView data, bool wrap, const char* alphabet, const PairTable& pairs, std::string& out) {
  const std::uint64_t plain = (static_cast<std::uint64_t>(data.size()) + 2) / 3 * 4;
  const std::uint64_t total = wrap ? plain + (plain == 0 ? 0 : (plain - 1) / kLineWidth) + 1 : plain;
  if (total > INT_MAX) Fail(ErrorCode::kNoMemory, "Base64 text too large");
  out.reserve(out.size() + static_cast<size_t>(total));
  char block[kBlockChars];
  const std::uint8_t* from = data.data();
  size_t left = data.size();
  do {
    const bool last = left <= kBlockBytes;
    const size_t take = last ? left : kBlockBytes;
    const char* const end = EncodeBlock(from, take, block, wrap, last, plain == 0, alphabet, pairs);
    out.append(block, static_cast<size_t>(end - block));
    from += take;
    left -= take;
  } while (left != 0);
}

std::string Encode(ByteView data, bool wrap, const char* alphabet, const PairTable& pairs) {
  std::string out;
  EncodeAppend(data, wrap, alphabet, pairs, out);
  return out;
}

}  // namespace

std::string base64_encode_wrapped(ByteView data, bool wrap) { return Encode(data, wrap, kAlphabet, kPairs); }

Bytes base64_decode_buffer(std::string_view text) { return Decode(text, false); }

std::string EncodeUrlSafeBase64(ByteView data) {
  if (data.size() > INT_MAX) Fail(ErrorCode::kBase64Encode, "Base64 input too large");
  try {
    return Encode(data, false, kUrlSafeAlphabet, kUrlSafePairs);
  } catch (const corvane::Failure&) {
    Fail(ErrorCode::kBase64Encode, "Base64 encoding failed");
  }
}

std::string EncodeUrlSafeBase64(std::string_view data) { return EncodeUrlSafeBase64(AsBytes(data)); }

void AppendUrlSafeBase64(ByteView data, std::string& out) {
  if (data.size() > INT_MAX) Fail(ErrorCode::kBase64Encode, "Base64 input too large");
  try {
    EncodeAppend(data, false, kUrlSafeAlphabet, kUrlSafePairs, out);
  } catch (const corvane::Failure&) {
    Fail(ErrorCode::kBase64Encode, "Base64 encoding failed");
  }
}

Bytes DecodeUrlSafeBase64(std::string_view text) { return Decode(text, true); }

void DecodeUrlSafeBase64InPlace(std::string& text) {
  text.resize(DecodeInto(text, reinterpret_cast<std::uint8_t*>(text.data()), true));
}

void base64_encode_in_place(std::string& text, size_t from, size_t size, bool urlSafe) {
  const std::uint64_t encoded = (static_cast<std::uint64_t>(size) + 2) / 3 * 4;
  if (from > text.size() || size > text.size() - from || from < size / 3 || encoded > text.size() ||
      encoded > INT_MAX) {
    Fail(ErrorCode::kBase64Encode, "no room to encode in place");
  }
  // Group i is read from from + 3i before its four characters go to 4i, and
  // 4i + 4 <= from + 3i + 3 while i < from: nothing is overwritten unread.
  // The same holds for wide blocks (block k read from from + 24k, written to
  // 32k..32k + 31): 8k + 8 <= from while 24(k + 1) <= size.
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data() + from);
  char* const out = text.data();
  const size_t whole = size / 3 * 3;
  const char* const alphabet = urlSafe ? kUrlSafeAlphabet : kAlphabet;
  EncodeGroups(data, whole, out, alphabet, urlSafe ? kUrlSafePairs : kPairs);
  char* const end = EncodeTail(data + whole, size - whole, out + whole / 3 * 4, alphabet);
  text.resize(static_cast<size_t>(end - out));
}

void ReplaceChar(std::span<char> text, char from, char to) {
  for (char& c : text) {
    if (c == from) c = to;
  }
}

}  // namespace toolkit
