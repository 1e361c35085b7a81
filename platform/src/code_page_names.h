// The iconv name of each Windows code page number that has a counterpart in
// the C library's iconv. Pages without one (and UTF-16, 1200 and 1201, which
// Windows does not convert to or from "multi-byte" text either) answer
// nullptr, and every conversion with them fails.
#pragma once

#include "platform/win_types.h"

namespace platform {

const char* IconvNameOfCodePage(UINT page);

}  // namespace platform
