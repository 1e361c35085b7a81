// The installers take no arguments. Given any (--help too), they print their
// usage on standard error and end with kUsageExit before touching anything:
// no log, no store, no profile.
#pragma once

#include <string_view>

namespace trustseed {

inline constexpr int kUsageExit = 2;

// Writes "usage: <program>" and what a run does to standard error; returns
// kUsageExit. `program` is the name the program was started by.
int PrintUsage(std::string_view program, std::string_view whatItDoes);

}  // namespace trustseed
