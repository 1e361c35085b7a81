#include "toolkit/trusted_library.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "platform/known_folders.h"
#include "platform/last_error.h"
#include "platform/skf_vendor_registry.h"
#include "platform/win_errors.h"

namespace toolkit {
namespace {

constexpr const char* kSystemLibraryFolders[] = {"/usr", "/lib", "/lib32", "/lib64", "/libx32", "/opt"};

std::mutex g_registeredMutex;
std::vector<std::string> g_registered;

std::string Resolved(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return {};
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

bool Inside(const std::string& path, const std::string& folder) {
  return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

bool OwnedByRootAndClosed(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// `real` is resolved: no links, no "." or ".." components.
bool InstalledByRoot(const std::string& real) {
  if (std::none_of(std::begin(kSystemLibraryFolders), std::end(kSystemLibraryFolders),
                   [&](const char* folder) { return Inside(real, folder); })) {
    return false;
  }
  for (std::string step = real; !step.empty(); step.erase(step.rfind('/'))) {
    if (!OwnedByRootAndClosed(step)) return false;
  }
  return OwnedByRootAndClosed("/");
}

std::vector<std::string> RegisteredPaths() {
  std::vector<std::string> paths;
  {
    std::lock_guard<std::mutex> lock(g_registeredMutex);
    paths = g_registered;
  }
  for (const std::string& vendor : platform::SkfVendorNames()) {
    if (std::optional<std::string> path = platform::SkfVendorLibraryPath(vendor)) paths.push_back(*path);
  }
  return paths;
}

bool Registered(const std::string& real) {
  const std::vector<std::string> paths = RegisteredPaths();
  return std::any_of(paths.begin(), paths.end(), [&](const std::string& path) { return Resolved(path) == real; });
}

}  // namespace

std::string ServiceCacheDir() {
  std::string roaming = platform::RoamingAppDataDir();
  return roaming.empty() ? std::string() : roaming + "/cache";
}

void SetRegisteredLibraries(std::vector<std::string> paths) {
  std::lock_guard<std::mutex> lock(g_registeredMutex);
  g_registered = std::move(paths);
}

std::optional<std::string> TrustedLibraryPath(const std::string& path, std::string* why) {
  auto refuse = [&](const std::string& reason) -> std::optional<std::string> {
    if (why) *why = reason + ": " + path;
    return std::nullopt;
  };
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return refuse("not an absolute path");
  const std::string real = Resolved(path);
  if (real.empty()) return refuse("no such file");
  struct stat st {};
  if (stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse("not a regular file");
  const std::string cache = ServiceCacheDir();
  if (Inside(real, cache) || Inside(real, Resolved(cache))) return refuse("inside the cache folder");
  if (!InstalledByRoot(real) && !Registered(real)) return refuse("neither installed by root nor registered");
  return real;
}

std::unique_ptr<platform::Module> LoadTrustedLibrary(const std::string& path, std::string* error) {
  const std::optional<std::string> real = TrustedLibraryPath(path, error);
  if (!real) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return platform::Module::LoadAbsolute(*real, error);
}

}  // namespace toolkit
