#include "toolkit/base64.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "base64_wide.h"
#include "corvane/failure.h"
#include "platform/base64_decode.h"

namespace toolkit {
namespace {

using corvane::ErrorCode;
using corvane::Fail;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr int kLineWidth = 64;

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


// Decodes `text` into `out` (room for size / 4 * 3 + 3 bytes, which may be the
// text's own storage) and returns the decoded size.
size_t DecodeInto(std::string_view text, std::uint8_t* const out, bool urlSafeToo) {
  const platform::Base64Decoded decoded =
      platform::DecodeBase64Into(text, out, urlSafeToo, platform::Base64Reading::kLenient);
  if (decoded.status == platform::Base64Status::kMisplacedFill) Fail(ErrorCode::kBase64Decode, "misplaced Base64 fill");
  if (decoded.status != platform::Base64Status::kOk) Fail(ErrorCode::kBase64Decode, "incomplete Base64 group");
  return decoded.size;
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

std::string EncodeBase64(ByteView data, bool wrap) { return Encode(data, wrap, kAlphabet, kPairs); }

Bytes DecodeBase64(std::string_view text) { return Decode(text, false); }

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

void EncodeBase64InPlace(std::string& text, size_t from, size_t size, bool urlSafe) {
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
