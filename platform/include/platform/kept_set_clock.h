// Nanosecond readings of the clocks, and the ages that folder sets kept
// between requests go by: a kept set is worked out again once it is a
// second old, and a file or folder time closer than a tenth of a second to
// the moment a set was built is not trusted yet (a change within one tick
// of the file system's clock may leave the times as they were).
#pragma once

#include <time.h>

namespace platform {

inline constexpr long long kKeptSetMaxAgeNanoseconds = 1000LL * 1000 * 1000;
inline constexpr long long kFileTimeSettleNanoseconds = 100LL * 1000 * 1000;

inline long long NanosecondsOf(const timespec& time) {
  return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

inline long long Nanoseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return NanosecondsOf(now);
}

}  // namespace platform
