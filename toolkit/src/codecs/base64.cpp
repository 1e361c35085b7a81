#include "toolkit/base64.h"

#include <climits>
#include <cstdint>

#include "corvane/failure.h"

namespace toolkit {
namespace {

using corvane::ErrorCode;
using corvane::Fail;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kLineWidth = 64;
constexpr int kFill = 64;

// Value of a Base64 character (the URL-safe ones only when asked), kFill for
// "=", -1 for anything else.
int CharValue(unsigned char c, bool urlSafeToo) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || (urlSafeToo && c == '-')) return 62;
  if (c == '/' || (urlSafeToo && c == '_')) return 63;
  if (c == '=') return kFill;
  return -1;
}

Bytes Decode(std::string_view text, bool urlSafeToo) {
  Bytes out;
  out.reserve(text.size() / 4 * 3 + 3);
  int group[4];
  int gathered = 0;
  for (const char ch : text) {
    const int v = CharValue(static_cast<unsigned char>(ch), urlSafeToo);
    if (v < 0) continue;
    group[gathered++] = v;
    if (gathered < 4) continue;
    gathered = 0;
    const bool fill2 = group[2] == kFill;
    const bool fill3 = group[3] == kFill;
    if (group[0] == kFill || group[1] == kFill || (fill2 && !fill3)) {
      Fail(ErrorCode::kBase64Decode, "misplaced Base64 fill");
    }
    out.push_back(static_cast<std::uint8_t>((group[0] << 2) | (group[1] >> 4)));
    if (fill2) break;
    out.push_back(static_cast<std::uint8_t>(((group[1] & 15) << 4) | (group[2] >> 2)));
    if (fill3) break;
    out.push_back(static_cast<std::uint8_t>(((group[2] & 3) << 6) | group[3]));
  }
  if (gathered != 0) Fail(ErrorCode::kBase64Decode, "incomplete Base64 group");
  return out;
}

}  // namespace

std::string base64_encode_wrapped(ByteView data, bool wrap) {
  const std::uint64_t plain = (static_cast<std::uint64_t>(data.size()) + 2) / 3 * 4;
  const std::uint64_t total = wrap ? plain + (plain == 0 ? 0 : (plain - 1) / kLineWidth) + 1 : plain;
  if (total > INT_MAX) Fail(ErrorCode::kNoMemory, "Base64 text too large");
  std::string out;
  out.reserve(static_cast<size_t>(total));
  int column = 0;
  auto put = [&](char c) {
    out.push_back(c);
    if (wrap && ++column == kLineWidth) {
      out.push_back('\n');
      column = 0;
    }
  };
  const size_t len = data.size();
  size_t i = 0;
  for (; i + 3 <= len; i += 3) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    put(kAlphabet[(v >> 18) & 63]);
    put(kAlphabet[(v >> 12) & 63]);
    put(kAlphabet[(v >> 6) & 63]);
    put(kAlphabet[v & 63]);
  }
  if (len - i == 1) {
    const uint32_t v = uint32_t{data[i]} << 16;
    put(kAlphabet[(v >> 18) & 63]);
    put(kAlphabet[(v >> 12) & 63]);
    put('=');
    put('=');
  } else if (len - i == 2) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8);
    put(kAlphabet[(v >> 18) & 63]);
    put(kAlphabet[(v >> 12) & 63]);
    put(kAlphabet[(v >> 6) & 63]);
    put('=');
  }
  // A text whose length is a multiple of 64 already ends in the line feed
  // written after its last full line; an empty one is a lone line feed.
  if (wrap && (column != 0 || plain == 0)) out.push_back('\n');
  return out;
}

Bytes base64_decode_buffer(std::string_view text) { return Decode(text, false); }

std::string EncodeUrlSafeBase64(ByteView data) {
  if (data.size() > INT_MAX) Fail(ErrorCode::kBase64Encode, "Base64 input too large");
  std::string text;
  try {
    text = base64_encode_wrapped(data, false);
  } catch (const corvane::Failure&) {
    Fail(ErrorCode::kBase64Encode, "Base64 encoding failed");
  }
  ReplaceChar(text, '+', '-');
  ReplaceChar(text, '/', '_');
  return text;
}

std::string EncodeUrlSafeBase64(std::string_view data) { return EncodeUrlSafeBase64(AsBytes(data)); }

Bytes DecodeUrlSafeBase64(std::string_view text) { return Decode(text, true); }

void ReplaceChar(std::span<char> text, char from, char to) {
  for (char& c : text) {
    if (c == from) c = to;
  }
}

}  // namespace toolkit
