// keyhold's one process-wide code page (65001 at load; 0 is the system's ANSI
// page) and the conversions of every text that crosses to bytes and back.
// setCodePageByName applies the rules of the setCodePage export: digits give
// that number, "UTF8"/"utf-8" 65001 and "gbk"/"gb2312" 936 in any letter
// case, "DEFAULT" (exactly) 0, any other name the charset table (65001 when
// the table lacks it); a null or empty name changes nothing.
#pragma once

#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace keyhold {

UINT currentCodePage();
void setCodePageByName(std::u16string_view name);
// The code page of a charset name, ASCII letter case ignored; 65001 when unknown.
UINT charsetToCodePage(std::u16string_view name);

// Text in the current code page, up to the text's first NUL, without a
// terminator. A conversion the page cannot make gives the empty text.
std::string wideToCodePage(std::u16string_view text);
std::u16string codePageToWide(std::string_view bytes);
// The same with an explicit page (CP_ACP, CP_OEMCP or a number).
std::string wideToPage(UINT page, std::u16string_view text);

}  // namespace keyhold
