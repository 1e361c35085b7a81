// Standard Base64 (RFC 4648 alphabet, "=" fill, no line breaks) and the
// forgiving decoder of keyhold: characters outside the alphabet are skipped,
// a padded group ends the text, a group that starts with "=" ends it with no
// bytes (a success), and an incomplete last group fails (nullopt).
// certTextToDer strips the PEM header and footer lines of a certificate text
// (after removing line breaks) and leaves bare Base64 whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "bytes.h"

namespace keyhold {

std::string base64EncodeBytes(const uint8_t* data, size_t length);
inline std::string base64EncodeBytes(const Bytes& bytes) {
  return base64EncodeBytes(bytes.data(), bytes.size());
}
std::optional<Bytes> base64DecodeText(const char* text, size_t length);
inline std::optional<Bytes> base64DecodeText(const std::string& text) {
  return base64DecodeText(text.data(), text.size());
}

std::u16string certTextToDer(std::u16string_view text);

// The common path of exports: a wide Base64 text in the current code page,
// decoded; nullopt when it is not Base64 (reported "Base64 data format is
// illegal" by the caller).
std::optional<Bytes> decodeWideBase64(std::u16string_view text);
// Bytes to a wide Base64 text through the current code page.
std::u16string encodeWideBase64(const Bytes& bytes);

}  // namespace keyhold
