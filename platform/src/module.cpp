#include "platform/module.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/last_error.h"
#include "platform/win_errors.h"

namespace platform {

bool AddressBelongsTo(void* handle, const void* address) {
  if (!handle || !address) return false;
  Dl_info info{};
  struct link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !map) {
    return false;
  }
  struct link_map* own = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0 || !own) return false;
  return map == own;
}

std::unique_ptr<Module> Module::Load(const std::string& path, std::string* error) {
  if (path.empty() || path.find('/') == std::string::npos || path.find('\0') != std::string::npos) {
    // A bare name would be searched for along the library path: never.
    if (error) *error = "not a path: " + path;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return Open(path, error);
}

std::unique_ptr<Module> Module::LoadSearched(const std::string& name, std::string* error) {
  if (name.empty() || name.find('\0') != std::string::npos) {
    if (error) *error = "not a library name";
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return Open(name, error);
}

std::unique_ptr<Module> Module::Open(const std::string& path, std::string* error) {
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* message = dlerror();
    if (error) *error = message ? message : "dlopen failed";
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return std::unique_ptr<Module>(new Module(handle, path));
}

std::unique_ptr<Module> Module::LoadAbsolute(const std::string& path, std::string* error) {
  struct stat st {};
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos ||
      stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = "not an absolute path of a regular file: " + path;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return Load(path, error);
}

Module::~Module() { dlclose(handle_); }

void* Module::Symbol(const char* name) const {
  if (!name) return nullptr;
  void* address = dlsym(handle_, name);
  if (!address || !AddressBelongsTo(handle_, address)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return address;
}

}  // namespace platform

HMODULE LoadLibraryA(const char* path) {
  if (!path) return nullptr;
  auto module = platform::Module::Load(path);
  return module ? static_cast<HMODULE>(module.release()) : nullptr;
}

void* GetProcAddress(HMODULE module, const char* name) {
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return static_cast<platform::Module*>(module)->Symbol(name);
}

BOOL FreeLibrary(HMODULE module) {
  if (!module) return FALSE;
  delete static_cast<platform::Module*>(module);
  return TRUE;
}
