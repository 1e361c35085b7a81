#include "run_as_owner.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace trustseed {
namespace {

constexpr int32_t kCannotDrop = INT32_MIN;

// Takes on the owner's identity for the rest of this process.
bool BecomeOwner(const Owner& owner) {
  if (owner.uid == 0) return true;
  gid_t gid = owner.gid;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(owner.uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    gid = found->pw_gid;
    if (initgroups(found->pw_name, gid) != 0) return false;
  } else if (setgroups(0, nullptr) != 0) {
    return false;
  }
  if (setresgid(gid, gid, gid) != 0 || setresuid(owner.uid, owner.uid, owner.uid) != 0) return false;
  // Root must be out of reach now.
  return setuid(0) != 0 && geteuid() == owner.uid && getegid() == gid;
}

void WriteAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

bool ReadAll(int fd, void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = read(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

RunOutcome RunAsOwner(const Owner& owner, const std::function<int()>& work, int& result) {
  if (geteuid() != 0 && geteuid() != owner.uid) return RunOutcome::kNotPossible;
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return RunOutcome::kDied;
  pid_t child = fork();
  if (child < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return RunOutcome::kDied;
  }
  if (child == 0) {
    close(pipeEnds[0]);
    int32_t answer = kCannotDrop;
    if (geteuid() != 0 || BecomeOwner(owner)) answer = work();
    WriteAll(pipeEnds[1], &answer, sizeof answer);
    _exit(0);
  }
  close(pipeEnds[1]);
  int32_t answer = 0;
  bool answered = ReadAll(pipeEnds[0], &answer, sizeof answer);
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!answered) return RunOutcome::kDied;
  if (answer == kCannotDrop) return RunOutcome::kNotPossible;
  result = answer;
  return RunOutcome::kDone;
}

}  // namespace trustseed
