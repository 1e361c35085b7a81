// The forms an answer value can go out in: its bytes as they stand, the
// bytes percent-encoded twice (UrlEncodeTwice), or their URL-safe Base64.
// A value kept in its plain bytes is encoded only as it is written out, a
// piece at a time, so that its encoded text is never held whole. None of
// the forms holds a byte that a JSON string escapes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class ValueForm { kAsItStands, kUrlEncodedTwice, kUrlSafeBase64 };

// The size of `bytes` in `form`.
size_t ValueSizeInForm(ValueForm form, std::string_view bytes);
// `bytes` in `form`, appended to `out`.
void AppendValueInForm(ValueForm form, std::string_view bytes, std::string& out);
// Bytes of a value encoded per piece: a multiple of 3, so that the Base64 of
// the pieces, one after another, is the Base64 of the whole value.
constexpr size_t kValuePieceBytes = 3 * 65536;
