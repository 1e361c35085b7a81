// Dynamic modules in place of LoadLibrary/GetProcAddress/FreeLibrary:
// dlopen(path, RTLD_NOW | RTLD_LOCAL), and a symbol counts only when dladdr
// places it inside the module itself (dlsym would also find the symbols of
// the module's dependencies, which GetProcAddress does not).
#pragma once

#include <memory>
#include <string>

#include "platform/win_types.h"

namespace platform {

class Module {
 public:
  // Loads `path` as given (a path with "/" is taken as a path, never searched).
  // nullptr on failure, with the loader's message in `error` when given.
  static std::unique_ptr<Module> Load(const std::string& path, std::string* error = nullptr);
  // Loads only an absolute path naming a regular file; anything else fails
  // without touching the loader. For libraries that a page names.
  static std::unique_ptr<Module> LoadAbsolute(const std::string& path,
                                              std::string* error = nullptr);

  // Loads `name` as the loader finds it: a bare file name through the
  // loader's search order, anything with "/" as given. Only for a library
  // that a local program names (never for one a page names).
  static std::unique_ptr<Module> LoadSearched(const std::string& name, std::string* error = nullptr);

  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // The address of `name` inside this module, or nullptr.
  void* Symbol(const char* name) const;
  template <typename Fn>
  Fn Function(const char* name) const {
    return reinterpret_cast<Fn>(Symbol(name));
  }
  const std::string& path() const { return path_; }
  void* native_handle() const { return handle_; }

 private:
  Module(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  static std::unique_ptr<Module> Open(const std::string& path, std::string* error);
  void* handle_;
  std::string path_;
};

// True when `address` lies inside the module loaded with `handle`.
bool AddressBelongsTo(void* handle, const void* address);

}  // namespace platform

// Windows-named forms over the same rules, for code that holds raw handles.
extern "C" {
HMODULE LoadLibraryA(const char* path);
void* GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);
}  // extern "C"
