// Whole-text conversions between UTF-8 (the wire), the ANSI code page, GBK
// (936) and UTF-16, all through UTF-16 (platform/code_page.h) and reading
// the input up to its first zero character. Each returns true and assigns
// the output on success, false and leaves the output as it was on failure;
// an empty input converts to an empty output with success. Input and output
// may be one string.
// Utf8ToGbk: a text of ASCII characters only is copied as it stands (GBK
//   writes ASCII as UTF-8 does).
#pragma once

#include <string>

namespace platform {

bool AnsiToUtf8(const std::string& in, std::string& out);
bool Utf8ToAnsi(const std::string& in, std::string& out);
bool Utf8ToGbk(const std::string& in, std::string& out);
bool WideToUtf8(const std::u16string& in, std::string& out);
bool Utf8ToWide(const std::string& in, std::u16string& out);

}  // namespace platform
