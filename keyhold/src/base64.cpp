#include "base64.h"

#include <string_view>

#include "code_pages.h"
#include "platform/base64_decode.h"

namespace keyhold {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// True when the group holding the text's first "=" gets all four of its
// characters (the text has enough alphabet characters to fill it): a
// misplaced fill then ends the text with no bytes; otherwise the group is
// left incomplete.
bool FillGroupCompletes(std::string_view text) {
  size_t characters = 0;
  size_t firstFill = text.size();
  for (char c : text) {
    const int value = platform::base64_detail::CharValue(static_cast<unsigned char>(c), false);
    if (value < 0) continue;
    if (value == platform::base64_detail::kFill && firstFill == text.size()) firstFill = characters;
    ++characters;
  }
  return firstFill != text.size() && characters >= (firstFill / 4 + 1) * 4;
}

}  // namespace

std::string base64EncodeBytes(const uint8_t* data, size_t length) {
  std::string out;
  if (!data || length == 0) return out;
  out.reserve((length + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (length - i == 1) {
    uint32_t v = uint32_t{data[i]} << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (length - i == 2) {
    uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<Bytes> base64DecodeText(const char* text, size_t length) {
  if (!text || length == 0) return std::nullopt;
  const std::string_view view(text, length);
  Bytes out(length / 4 * 3 + 3);
  const platform::Base64Decoded decoded =
      platform::DecodeBase64Into(view, out.data(), false, platform::Base64Reading::kLenient);
  switch (decoded.status) {
    case platform::Base64Status::kOk:
      out.resize(decoded.size);
      return out;
    case platform::Base64Status::kMisplacedFill:
      if (FillGroupCompletes(view)) return Bytes{};
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::u16string certTextToDer(std::u16string_view text) {
  static constexpr std::u16string_view kHeader = u"-----BEGIN CERTIFICATE-----";
  static constexpr std::u16string_view kFooter = u"-----END CERTIFICATE-----";
  std::u16string flat;
  flat.reserve(text.size());
  for (char16_t c : text) {
    if (c != u'\r' && c != u'\n') flat += c;
  }
  if (flat.size() >= kHeader.size() + kFooter.size() && flat.starts_with(kHeader) &&
      flat.ends_with(kFooter)) {
    return flat.substr(kHeader.size(), flat.size() - kHeader.size() - kFooter.size());
  }
  return flat;
}

std::optional<Bytes> decodeWideBase64(std::u16string_view text) {
  std::string bytes = wideToCodePage(text);
  return base64DecodeText(bytes.data(), bytes.size());
}

std::u16string encodeWideBase64(const Bytes& bytes) {
  return codePageToWide(base64EncodeBytes(bytes));
}

}  // namespace keyhold
