#include "extension_folder.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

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
  // The page names the function it calls only later: no entry point is
  // asked of the library here.
  return path ? toolkit::LoadTrustedLibrary(*path, {}) : nullptr;
}

}  // namespace extension
