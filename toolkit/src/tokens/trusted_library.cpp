#include "toolkit/trusted_library.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <mutex>

#include "platform/elf_exports.h"
#include "platform/known_folders.h"
#include "platform/last_error.h"
#include "platform/registered_library_check.h"
#include "platform/skf_vendor_registry.h"
#include "platform/win_errors.h"
#include "toolkit/page_file.h"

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

// The registered paths that lead to `real`, as they are registered.
std::vector<std::string> RegisteredPathsTo(const std::string& real) {
  std::vector<std::string> paths = RegisteredPaths();
  std::erase_if(paths, [&](const std::string& path) { return Resolved(path) != real; });
  return paths;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

struct Trust {
  std::string real;
  bool registered = false;
};

std::optional<Trust> Judge(const std::string& path, std::string* why) {
  auto refuse = [&](const std::string& reason) -> std::optional<Trust> {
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
  // A registration counts only when no one but the user and root can change
  // what its path loads (platform/registered_library_check.h).
  const std::vector<std::string> registered = RegisteredPathsTo(real);
  std::string untrusted;
  for (const std::string& registeredPath : registered) {
    if (platform::OnlyOwnersCanChange(registeredPath, untrusted.empty() ? &untrusted : nullptr)) {
      return Trust{real, true};
    }
  }
  if (InstalledByRoot(real)) {
    // Root's pages write files that root owns: when the service runs as
    // root, one in a page folder under a system folder would pass as
    // installed by root.
    std::string written;
    if (platform::OutsidePageWriteFolders(real, &written)) return Trust{real, false};
    if (registered.empty()) return refuse("a root-installed library where pages may write (" + written + ")");
  }
  if (registered.empty()) return refuse("neither installed by root nor registered");
  platform::ReportUntrustedLibrary(registered.front(), untrusted);
  return refuse("an untrusted registered library (" + untrusted + ")");
}

// The library at `real` (resolved, installed by root) exports every entry
// point of `needed`, as its file reads now: the file is opened without
// following links, must be the one the folders' check saw, and its symbol
// table is read through that descriptor.
bool ExportsEntryPoints(const std::string& real, const EntryPoints& needed) {
  const FileHandle file(open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  struct stat opened {}, named {};
  if (!file.is_open() || fstat(file.get(), &opened) != 0 || lstat(real.c_str(), &named) != 0 ||
      !S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    return false;
  }
  const std::optional<std::vector<std::string>> exported = platform::ElfExportedFunctionsOfFile(file.get());
  if (!exported) return false;
  return std::all_of(needed.begin(), needed.end(), [&](const std::vector<std::string_view>& group) {
    return std::any_of(group.begin(), group.end(), [&](std::string_view name) {
      return std::binary_search(exported->begin(), exported->end(), name, std::less<>());
    });
  });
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
  std::optional<Trust> trust = Judge(path, why);
  if (!trust) return std::nullopt;
  return std::move(trust->real);
}

std::unique_ptr<platform::Module> LoadTrustedLibrary(const std::string& path, const EntryPoints& needed,
                                                     std::string* error) {
  const std::optional<Trust> trust = Judge(path, error);
  const bool exportsNeeded = trust && (trust->registered || needed.empty() || ExportsEntryPoints(trust->real, needed));
  if (!exportsNeeded) {
    if (trust && error) *error = "does not export the entry points the request needs: " + path;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return platform::Module::LoadAbsolute(trust->real, error);
}

bool InRegisteredLibraryFolder(const std::string& realPath) {
  const std::string folder = FolderOf(realPath);
  if (folder.empty()) return false;
  for (const std::string& path : RegisteredPaths()) {
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) continue;
    const std::string ownFolder = Resolved(FolderOf(path));
    const std::string self = Resolved(path);
    if ((!ownFolder.empty() && ownFolder == folder) || (!self.empty() && FolderOf(self) == folder)) return true;
  }
  return false;
}

}  // namespace toolkit
