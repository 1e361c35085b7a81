#include "toolkit/page_module_loader.h"

#include <limits.h>
#include <stdlib.h>

#include "platform/known_folders.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"

namespace toolkit {
namespace {

std::string Resolved(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

bool Inside(const std::string& path, const std::string& folder) {
  return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

}  // namespace

std::string ServiceCacheDir() {
  std::string roaming = platform::RoamingAppDataDir();
  return roaming.empty() ? std::string() : roaming + "/cache";
}

std::unique_ptr<platform::Module> LoadPageNamedModule(const std::string& path, std::string* error) {
  auto refuse = [&](const std::string& why) -> std::unique_ptr<platform::Module> {
    if (error) *error = why;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  };
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
    return refuse("not an absolute path: " + path);
  const std::string real = Resolved(path);
  if (real.empty()) return refuse("no such file: " + path);
  const std::string cache = ServiceCacheDir();
  const std::string realCache = Resolved(cache);
  if (Inside(real, cache) || Inside(real, realCache)) return refuse("inside the cache folder: " + path);
  return platform::Module::LoadAbsolute(real, error);
}

}  // namespace toolkit
