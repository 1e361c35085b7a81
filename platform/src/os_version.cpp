#include "platform/os_version.h"

#include <cstdlib>

#include "platform/leading_number.h"

namespace platform {

int OsVersionClass() {
  if (const char* env = std::getenv("CORVANE_OS_VERSION_CLASS")) {
    const int value = LeadingNumber<int>(env);
    if (value >= -2 && value <= 1) return value;
  }
  return 1;
}

}  // namespace platform
