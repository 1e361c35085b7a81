// Base64 of RFC 4648, the one codec of the process (keyhold aside); it decodes
// through platform/base64_decode.h, which CryptStringToBinaryA shares.
// EncodeBase64: the standard alphabet with "=" fill; with wrap a line
//   feed follows every 64 characters and ends the text (an empty input gives
//   a lone line feed). Fails with kNoMemory when the text would not fit.
// DecodeBase64: the standard alphabet; characters outside it are
//   skipped and a group with "=" ends the text. Fails with kBase64Decode for
//   a text that ends in an incomplete group or puts "=" where no fill may stand.
// The wire form of the operations (URL-safe alphabet "-" and "_", "=" fill, no
// line breaks): EncodeUrlSafeBase64 fails with kBase64Encode when the encoder
// refuses; DecodeUrlSafeBase64 reads either alphabet (other characters
// skipped) and fails with kBase64Decode. AppendUrlSafeBase64 appends the
// text to `out` instead: pieces of the data that are all, but the last,
// multiples of 3 bytes long append the text of the whole.
// DecodeUrlSafeBase64InPlace decodes as DecodeUrlSafeBase64 into the text's
// own storage: the text becomes the bytes (after a failure it holds
// neither).
// EncodeBase64InPlace: `text` holds `size` bytes at `from`; they are
//   replaced by their Base64 (standard or URL-safe alphabet, "=" fill, no
//   line breaks) written from the text's start, and the text is cut to it.
//   `from` must be at least size / 3 and the text long enough for the
//   encoded form (kBase64Encode otherwise): a package written into the tail
//   of its own text's buffer is never held beside its text.
// ReplaceChar: replaces every `from` by `to`.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "toolkit/bytes.h"

namespace toolkit {

std::string EncodeBase64(ByteView data, bool wrap);
Bytes DecodeBase64(std::string_view text);

std::string EncodeUrlSafeBase64(ByteView data);
std::string EncodeUrlSafeBase64(std::string_view data);
Bytes DecodeUrlSafeBase64(std::string_view text);
void AppendUrlSafeBase64(ByteView data, std::string& out);
void DecodeUrlSafeBase64InPlace(std::string& text);

void EncodeBase64InPlace(std::string& text, std::size_t from, std::size_t size, bool urlSafe);

void ReplaceChar(std::span<char> text, char from, char to);

}  // namespace toolkit
