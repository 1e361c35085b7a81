// A minimal COM host for the tests: loads libpagebridge.so from the build
// folder as a browser would (dlopen, exports by name), creates the control
// through its class factory, and holds interface references that release
// themselves.
#pragma once

#include <string>

#include "pagebridge/kwpn_com_port_main.h"

namespace pagebridgetest {

template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() { Reset(); }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void** out() {
    Reset();
    return reinterpret_cast<void**>(&p_);
  }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

struct PagebridgeModule {
  using CanUnloadNowFn = HRESULT (*)();
  using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
  using InstallFn = HRESULT (*)(BOOL, const OLECHAR*);
  using RegisterFn = HRESULT (*)();

  // Loads the module (once per process) and resolves its five exports.
  static const PagebridgeModule& Get();
  static std::string Path();

  CanUnloadNowFn canUnloadNow = nullptr;
  GetClassObjectFn getClassObject = nullptr;
  InstallFn install = nullptr;
  RegisterFn registerServer = nullptr;
  RegisterFn unregisterServer = nullptr;
};

// Creates a control and answers `riid` of it (S_OK expected).
HRESULT CreateControl(REFIID riid, void** object);

// Open descriptors and mappings of this process, to see that calls leak none.
size_t OpenDescriptorCount();
size_t MappingCount();

}  // namespace pagebridgetest
