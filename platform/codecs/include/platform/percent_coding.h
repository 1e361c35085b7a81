// Percent-encoding of request values and answers, as pages write them with
// encodeURIComponent, once or twice over. Every function reads the whole
// byte length of its text, zero bytes included.
// UrlEncode: ASCII letters, digits and - _ . ~ ! * ' ( ) stay; every other
//   byte becomes "%" and two upper-case hexadecimal digits.
// UrlEncodeTwice: UrlEncode(UrlEncode(text)) in one pass into a text of its
//   exact size.
// UrlEncodedTwiceSize: the size of UrlEncodeTwice applied `times` times over.
// UrlEncodeTwiceAppend: that text appended to `out`, which grows only when its
//   reserved room is too small (with room for 5 bytes for each byte of the
//   text it is written without being counted first).
// UrlDecode: "%" and the two characters after it become one byte, where a
//   digit is 0-9 or a letter (HexLetters::kAToZ of the hex codec: letters
//   beyond F count on, so "%zz" is (16 * 35 + 35) mod 256); "+" stays. A "%"
//   with fewer than two characters after it, or followed by a character that
//   is neither a letter nor a digit, is copied as it stands.
// UrlDecodeTwice: UrlDecode applied to what UrlDecode makes, in one pass:
//   "%2541" and "%25%34%31" both become "A".
// UrlDecodeInPlace: UrlDecode in place; the text shrinks, nothing else is
//   allocated.
// UrlDecodeTwiceInPlace: UrlDecodeTwice of text[from, from + size), in place:
//   `text` ends up holding just the decoded value (from its start), with no
//   copy made. Long values are decoded 64 bytes a step on processors with
//   AVX-512 byte compression, chosen at the first call.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

std::string UrlEncode(const std::string& text);
std::string UrlEncodeTwice(std::string_view text);
std::size_t UrlEncodedTwiceSize(std::string_view text, int times = 1);
void UrlEncodeTwiceAppend(std::string_view text, std::string& out, int times = 1);
std::string UrlDecode(const std::string& text);
std::string UrlDecodeTwice(const std::string& text);
void UrlDecodeInPlace(std::string& text);
void UrlDecodeTwiceInPlace(std::string& text, std::size_t from, std::size_t size);

}  // namespace platform
