// Conversions between BSTR arguments and wide texts at the export boundary:
// a null BSTR reads as the empty text; a text read stops at its first NUL, as
// the conversions that follow treat it as a NUL-terminated text.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/oleauto.h"

namespace keyhold {

std::u16string FromBstr(BSTR text);
bool IsEmptyBstr(BSTR text);
// A new BSTR holding `text`; null only when memory runs out.
BSTR NewBstr(std::u16string_view text);

}  // namespace keyhold
