// Text conversions between UTF-8 (the wire), the ANSI code page, GBK (936)
// and UTF-16, all through UTF-16 and reading the input up to its first zero
// character; URL coding; splitting wide lists; the operating-system class.
// Conversions return true and assign the output on success, false and leave
// the output as it was on failure. An empty input converts to an empty
// output with success.
#pragma once

#include <list>
#include <string>
#include <string_view>

bool AnsiToUtf8(const std::string& in, std::string& out);
bool Utf8ToAnsi(const std::string& in, std::string& out);  // in and out may be one string
bool Utf8ToGbk(const std::string& in, std::string& out);
bool WideToUtf8(const std::u16string& in, std::string& out);
bool Utf8ToWide(const std::string& in, std::u16string& out);

// Percent-encoding over the whole byte length (zero bytes included): ASCII
// letters, digits and - _ . ~ ! * ' ( ) stay; every other byte becomes "%"
// and two upper-case hexadecimal digits.
std::string UrlEncode(const std::string& text);
// "%" and the two characters after it become one byte (digit values of
// HexDigitValue, kept to 8 bits); "+" stays. A "%" with fewer than two
// characters after it, or followed by a character that is neither a letter
// nor a digit, is copied as it stands.
std::string UrlDecode(const std::string& text);
// UrlEncode(UrlEncode(text)) in one pass into a text of its exact size.
std::string UrlEncodeTwice(std::string_view text);
// The size of UrlEncodeTwice applied `times` times over, and that text
// appended to `out` (which grows only when its reserved room is too small;
// with room for 5 bytes for each byte of the text it is written without
// being counted first).
size_t UrlEncodedTwiceSize(std::string_view text, int times = 1);
void UrlEncodeTwiceAppend(std::string_view text, std::string& out, int times = 1);
std::string UrlDecodeTwice(const std::string& text);
// UrlDecode in place: the text shrinks, nothing else is allocated.
void UrlDecodeInPlace(std::string& text);
// UrlDecodeTwice of text[from, from + size), in place: `text` ends up
// holding just the decoded value (from its start), with no copy made.
void UrlDecodeTwiceInPlace(std::string& text, size_t from, size_t size);
// 0..15 to "0".."9", "A".."F".
char HexDigitChar(int value);
// "0".."9" give 0..9, letters "A".."Z" / "a".."z" give 10..35; -1 otherwise.
int HexDigitValue(char c);

// Appends the non-empty pieces of `text` between separators to `out`.
void SplitWide(const std::u16string& text, char16_t separator, std::list<std::u16string>& out);

// -2, -1, 0 or 1 (1 on a current system).
int GetOsVersionClass();
