#include "extension_folder.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/registered_library_check.h"
#include "platform/registry.h"
#include "toolkit/trusted_library.h"

namespace extension {
namespace {

constexpr std::size_t kFolderRoom = 1023;

std::optional<std::string> Canonical(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// The library at `path` (canonical, inside the install folder) as the
// install folder reaches it: the folder as registered, links and all, and
// the rest of the path.
std::string AsRegistered(const std::string& path) {
  const std::optional<std::string> folder = InstallFolder();
  const std::optional<std::string> root = folder ? Canonical(*folder) : std::nullopt;
  if (!folder || folder->empty() || folder->front() != '/' || !root || *root == "/" || path.size() <= root->size()) {
    return path;
  }
  return *folder + "/" + path.substr(root->size() + 1);
}

// True when the install folder, as registered, and the library's way
// through it pass through no folder that pages may write; a refusal is
// reported as the registered libraries' are.
bool ReachedOutsidePageWriteFolders(const std::string& path) {
  const std::string registered = AsRegistered(path);
  std::string why;
  if (platform::OutsidePageWriteFolders(registered, &why)) return true;
  platform::ReportUntrustedLibrary(registered, why);
  return false;
}

}  // namespace

std::optional<std::string> InstallFolder() {
  for (const char* key : {"SOFTWARE\\CorvaneKWPNSignQDX", "SOFTWARE\\WOW6432Node\\CorvaneKWPNSignQDX"}) {
    std::optional<std::string> value = platform::Registry::GetString(platform::RegistryHive::LocalMachine, key, "Path");
    if (!value || value->size() > kFolderRoom) continue;
    if (value->empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::string ProgramLibraryPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const std::optional<std::string> folder = InstallFolder();
  return folder ? *folder + "/" + name : name;
}

std::optional<std::string> PageLibraryPath(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  const std::optional<std::string> folder = InstallFolder();
  if (!folder) return std::nullopt;
  const std::optional<std::string> root = Canonical(*folder);
  if (!root) return std::nullopt;
  const std::optional<std::string> path = Canonical(name.front() == '/' ? name : *root + "/" + name);
  if (!path || path->size() <= root->size() + 1 || path->compare(0, root->size(), *root) != 0 ||
      (*path)[root->size()] != '/') {
    return std::nullopt;
  }
  struct stat info {};
  if (stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return path;
}

std::unique_ptr<platform::Module> LoadPageLibrary(const std::string& name) {
  const std::optional<std::string> path = PageLibraryPath(name);
  if (!path || !ReachedOutsidePageWriteFolders(*path)) return nullptr;
  // The page names the function it calls only later: no entry point is
  // asked of the library here.
  return toolkit::LoadTrustedLibrary(*path, {});
}

}  // namespace extension
