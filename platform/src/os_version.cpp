#include "platform/os_version.h"

#include <cstdlib>

namespace platform {

int OsVersionClass() {
  if (const char* env = std::getenv("CORVANE_OS_VERSION_CLASS")) {
    int value = std::atoi(env);
    if (value >= -2 && value <= 1) return value;
  }
  return 1;
}

}  // namespace platform
