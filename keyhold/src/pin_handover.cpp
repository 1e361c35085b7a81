#include "pin_handover.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "bytes.h"
#include "keyhold/pin_handover_block.h"
#include "platform/shared_memory.h"

extern char** environ;

namespace keyhold {
namespace {

constexpr size_t kMaxPinCharacters = kPinBlockReadSize / 2;

std::vector<std::string>& DesktopLog() {
  static std::vector<std::string> log;
  return log;
}

// What became of the PIN program.
enum class ProgramEnd { kNotStarted, kExited, kKilled, kTimedOut };

// Starts `program` with the launch argument and waits for it, at most the
// PIN timeout and a little more (the program bounds its own dialog by the
// same timeout; this only ends a program that fails to). `status` is the
// exit status when it exited.
ProgramEnd RunPinProgram(const std::string& program, int& status) {
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(kPinLaunchArgument),
                  nullptr};
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return ProgramEnd::kNotStarted;
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t child = -1;
  int rc = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return ProgramEnd::kNotStarted;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(PinTimeoutSeconds()) +
                        std::chrono::seconds(5);
  int raw = 0;
  for (;;) {
    pid_t done = waitpid(child, &raw, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) return ProgramEnd::kKilled;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      while (waitpid(child, &raw, 0) < 0 && errno == EINTR) {
      }
      return ProgramEnd::kTimedOut;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!WIFEXITED(raw)) return ProgramEnd::kKilled;
  status = WEXITSTATUS(raw);
  return ProgramEnd::kExited;
}

}  // namespace

int runPinHandOver(const std::string& folder, char16_t* out, size_t capacity,
                   bool privateDesktop) {
  if (!out || capacity == 0) return -1;
  if (privateDesktop) {
    DesktopLog().push_back(std::string("create ") + kPinDesktopName);
    DesktopLog().push_back(std::string("switch ") + kPinDesktopName);
  }
  auto restore = [&] {
    if (privateDesktop) {
      DesktopLog().push_back("switch input");
      DesktopLog().push_back(std::string("close ") + kPinDesktopName);
    }
  };
  bool existed = false;
  std::unique_ptr<platform::SharedMemory> block =
      platform::SharedMemory::Create(kPinBlockName, kPinBlockSize, &existed);
  if (block && existed) {
    // Someone else holds a block of this name: the PIN must not go there,
    // and what the other holder keeps in it stays as it is.
    block.reset();
    restore();
    return -2;
  }
  if (block) block->set_secret(true);
  int status = -1;
  ProgramEnd end = folder.empty() || folder.front() != '/' ? ProgramEnd::kNotStarted
                                                            : RunPinProgram(folder + kPinProgramName, status);
  restore();
  // Only a PIN written or a cancel leaves the block to be read; every other
  // end is reported as what it was, never as the user's cancel.
  if (end != ProgramEnd::kExited || (status != kPinWritten && status != kPinCancelled)) {
    block.reset();
    if (end == ProgramEnd::kTimedOut || (end == ProgramEnd::kExited && status == kPinTimedOut)) return -3;
    if (end == ProgramEnd::kExited && status == kPinTooLong) return 0;
    return -2;
  }
  char16_t local[kMaxPinCharacters] = {};
  if (block) std::memcpy(local, block->data(), kPinBlockReadSize);
  block.reset();  // zeroed, unmapped and removed
  size_t length = 0;
  while (length < kMaxPinCharacters && local[length] != u'\0') ++length;
  int result = 0;
  if (length < kMaxPinCharacters && length < capacity) {
    std::memcpy(out, local, (length + 1) * sizeof(char16_t));
    result = length == 0 ? 2 : 1;
  }
  SecureClear(local, sizeof(local));
  return result;
}

std::string ownModuleFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ownModuleFolder), &info) == 0 || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  if (!realpath(info.dli_fname, resolved)) return {};
  std::string path(resolved);
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

int readPinPlain(char16_t* out, size_t capacity) {
  return runPinHandOver(ownModuleFolder(), out, capacity, false);
}

int readPinOnPrivateDesktop(char16_t* out, size_t capacity) {
  return runPinHandOver(ownModuleFolder(), out, capacity, true);
}

const std::vector<std::string>& desktopSwitches() { return DesktopLog(); }

}  // namespace keyhold
