#include "fault_injection.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "softtoken/token_state.h"

namespace softtoken {

bool InjectedFault(const char* function, std::uint32_t& result) {
  static std::mutex mutex;
  static std::map<std::string, std::uint64_t> counts;
  std::uint64_t call;
  {
    std::lock_guard<std::mutex> lock(mutex);
    call = ++counts[function];
  }
  const char* enabled = std::getenv("SOFTSKF_FAULT_INJECTION");
  if (enabled == nullptr || std::strcmp(enabled, "1") != 0) return false;
  std::string dir = StateDir();
  if (dir.empty()) return false;
  int fd = open((dir + "/faults").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[8192];
  ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  if (n <= 0) return false;
  std::stringstream lines(std::string(buffer, static_cast<std::size_t>(n)));
  std::string line;
  while (std::getline(lines, line)) {
    std::stringstream words(line);
    std::string name, number, value, extra;
    if (!(words >> name >> number >> value) || (words >> extra) || name != function) continue;
    if (number != "*") {
      char* end = nullptr;
      unsigned long long wanted = std::strtoull(number.c_str(), &end, 10);
      if (!end || *end || wanted != call) continue;
    }
    char* end = nullptr;
    unsigned long long code = std::strtoull(value.c_str(), &end, 0);
    if (!end || *end || code > 0xffffffffull) continue;
    result = static_cast<std::uint32_t>(code);
    return true;
  }
  return false;
}

}  // namespace softtoken
