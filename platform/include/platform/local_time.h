// Local wall-clock time with milliseconds, shaped like Windows' SYSTEMTIME.
#pragma once

#include "platform/win_types.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

extern "C" {
void GetLocalTime(SYSTEMTIME* out);
}  // extern "C"
