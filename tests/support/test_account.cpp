#include "test_account.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "test_support.h"

namespace testsupport {
namespace {

// useradd and userdel give up when another process holds the password
// files' lock (other tests make accounts too): they are tried again.
bool RunWhileLocked(const std::string& command, std::string* output) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const CommandResult result = RunCommand(command, {}, true);
    *output = result.output;
    if (result.exitCode == 0) return true;
    if (result.output.find("lock") == std::string::npos) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

bool CanMakeTestAccounts() {
  return geteuid() == 0 && HaveProgram("useradd") && HaveProgram("userdel") && HaveProgram("setpriv");
}

TestAccount::TestAccount(const std::string& home) {
  static std::atomic<int> made{0};
  name_ = "corvt" + std::to_string(getpid()) + "x" + std::to_string(made++);
  std::string output;
  if (!RunWhileLocked("useradd --system --user-group --no-create-home --shell /usr/sbin/nologin --home-dir " +
                          ShellQuote(home) + " " + name_,
                      &output)) {
    error_ = "useradd failed: " + output;
    name_.clear();
    return;
  }
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (getpwnam_r(name_.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_uid == 0) {
    error_ = "no password entry for " + name_;
    return;
  }
  uid_ = found->pw_uid;
  gid_ = found->pw_gid;
}

TestAccount::~TestAccount() {
  if (name_.empty()) return;
  std::string output;
  RunWhileLocked("userdel " + name_, &output);
}

std::string TestAccount::AsAccount() const {
  return "setpriv --reuid=" + std::to_string(uid_) + " --regid=" + std::to_string(gid_) + " --clear-groups ";
}

bool TestAccount::Own(const std::string& path) const {
  if (!ok() || lchown(path.c_str(), uid_, gid_) != 0) return false;
  std::error_code failed;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, failed))) return true;
  for (auto it = std::filesystem::recursive_directory_iterator(path, failed);
       !failed && it != std::filesystem::recursive_directory_iterator(); it.increment(failed)) {
    if (lchown(it->path().c_str(), uid_, gid_) != 0) return false;
  }
  return !failed;
}

}  // namespace testsupport
