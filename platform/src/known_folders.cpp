#include "platform/known_folders.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

namespace platform {
namespace {

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string HomeDir() { return EnvOrEmpty("HOME"); }

std::string XdgDir(const char* variable, const char* homeRelative) {
  std::string dir = EnvOrEmpty(variable);
  if (!dir.empty() && dir[0] == '/') return dir;
  std::string home = HomeDir();
  if (home.empty()) return {};
  return home + homeRelative;
}

// A folder (not a link) of the user's own that no one else may enter.
bool IsPrivateFolder(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// A folder is made once: after that one lstat confirms it is still there.
std::string Ensured(const std::string& path) {
  static std::mutex mutex;
  static std::set<std::string> made;
  std::lock_guard<std::mutex> lock(mutex);
  if (made.count(path)) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path;
    made.erase(path);
  }
  if (!EnsurePrivateDir(path)) return std::string();
  if (made.size() < 64) made.insert(path);
  return path;
}

}  // namespace

bool EnsurePrivateDir(const std::string& path) { return EnsureDir(path, 0700); }

bool EnsureDir(const std::string& path, unsigned mode) {
  if (path.empty() || path[0] != '/') return false;
  struct stat existing {};
  if (lstat(path.c_str(), &existing) == 0) return S_ISDIR(existing.st_mode);
  std::string partial;
  size_t pos = 1;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    partial = path.substr(0, next);
    if (next > pos) {
      if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    pos = next + 1;
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode);
}

std::string LocalAppDataDir() {
  std::string base = XdgDir("XDG_DATA_HOME", "/.local/share");
  return base.empty() ? std::string() : Ensured(base + "/corvane");
}

std::string RoamingAppDataDir() {
  std::string base = XdgDir("XDG_CONFIG_HOME", "/.config");
  return base.empty() ? std::string() : Ensured(base + "/corvane");
}

std::string UserTempDir() {
  std::string local = LocalAppDataDir();
  return local.empty() ? std::string() : Ensured(local + "/Temp");
}

std::string MachineDataDir() {
  std::string dir = EnvOrEmpty("CORVANE_MACHINE_DIR");
  if (dir.empty() || dir[0] != '/') dir = "/var/lib/corvane";
  return EnsureDir(dir, 0755) ? dir : std::string();
}

std::string RuntimeDir() {
  std::string dir = EnvOrEmpty("XDG_RUNTIME_DIR");
  if (!dir.empty() && dir[0] == '/' && IsPrivateFolder(dir)) return dir;
  // Without one of the user's own, a folder under the local application
  // data: a fixed name in a folder that every account writes (/tmp) could be
  // taken first by another account, and the service would not start.
  const std::string local = LocalAppDataDir();
  if (local.empty()) return {};
  dir = local + "/Run";
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // A folder that someone else planted (or that others may enter) is not ours.
  return IsPrivateFolder(dir) ? dir : std::string();
}

std::string ExecutableDir() {
  char buffer[PATH_MAX + 1];
  ssize_t length = readlink("/proc/self/exe", buffer, PATH_MAX);
  if (length <= 0) return "./";
  std::string path(buffer, static_cast<size_t>(length));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace platform
