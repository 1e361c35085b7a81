// A library that a hostile page would plant: loading it runs its
// constructor, which leaves the file "constructor-ran" in $HOME. Tests look
// for that file to tell whether the service ever loaded the library.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

__attribute__((constructor)) void LeaveTrace() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return;
  const std::string trace = std::string(home) + "/constructor-ran";
  const int fd = open(trace.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

}  // namespace
