// Defines an export whose operator is not part of this build yet: it reads
// no argument and records "<operation>|0:Function is not available, 0".
#pragma once

#include "export_support.h"

#define KEYHOLD_PENDING_EXPORT(name, operation, ...) \
  KH_LONG name(__VA_ARGS__) { return keyhold::notAvailable(operation); }
