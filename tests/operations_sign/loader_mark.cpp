// A library that a PKCS#11 module below needs (its DT_NEEDED), planted by a
// page where the loader might look for it: loading it runs its constructor,
// which leaves the file "constructor-ran" in $HOME, as constructor_trace.so
// does. CorvaneLoaderMark is what the module calls, so the link keeps the need.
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

extern "C" __attribute__((visibility("default"))) int CorvaneLoaderMark() { return 1; }
