#include "arguments.h"

#include <cstdio>
#include <string>

namespace trustseed {

int PrintUsage(std::string_view program, std::string_view whatItDoes) {
  const std::string text = "usage: " + std::string(program) + "\n" + std::string(whatItDoes) +
                           "\nIt takes no arguments; given any, it changes nothing.\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  return kUsageExit;
}

}  // namespace trustseed
