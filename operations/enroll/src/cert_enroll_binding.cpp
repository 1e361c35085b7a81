// Loading, binding and releasing keyhold; the per-request and the
// process-wide binding.
#include <string>

#include "operations_enroll/cert_enroll_ctrl_base.h"
#include "platform/module.h"
#include "service/operation_services.h"
#include "service/process_switches.h"

namespace {

// The process-wide binding of the persistent connection.
std::unique_ptr<platform::Module> g_enrollModule;
KH_HANDLE g_enrollHandle = nullptr;

void ReleaseBinding(std::unique_ptr<platform::Module>& module, KH_HANDLE& handle) noexcept {
  if (!module) {
    handle = nullptr;
    return;
  }
  if (handle != nullptr) {
    auto release = module->Function<decltype(&::releaseLibraryHandle)>("releaseLibraryHandle");
    if (release != nullptr) release(handle);
    handle = nullptr;
  }
  module.reset();
}

// Loads keyhold into the empty slots; leaves the module loaded (and the
// handle null) when getLibraryHandle gives none.
void LoadEnrollLibrary(std::unique_ptr<platform::Module>& module, KH_HANDLE& handle) {
  handle = nullptr;
  const std::string path = CCertEnrollCtrlBase::EnrollLibraryPath();
  std::string error;
  module = platform::Module::LoadAbsolute(path, &error);
  if (!module) {
    Services().Log(LogLevel::kWarning, -1, kServiceTag, "enrollment library not loaded: " + error);
    return;
  }
  auto get = module->Function<decltype(&::getLibraryHandle)>("getLibraryHandle");
  handle = get != nullptr ? get() : nullptr;
  if (handle == nullptr) {
    Services().Log(LogLevel::kWarning, -2, kServiceTag, "enrollment library gave no library handle");
  }
}

// Releases the persistent binding when the program ends normally.
struct ProcessWideBindingAtExit {
  ~ProcessWideBindingAtExit() { CCertEnrollCtrlBase::ReleaseProcessWideBinding(); }
} g_releaseAtExit;

}  // namespace

std::string CCertEnrollCtrlBase::EnrollLibraryPath() {
  const std::string& folder = Services().ProgramFolder();
  if (folder.empty() || folder.front() != '/') return std::string();
  return folder + (folder.back() == '/' ? "" : "/") + "x86/keyhold.so";
}

void CCertEnrollCtrlBase::ReleaseProcessWideBinding() { ReleaseBinding(g_enrollModule, g_enrollHandle); }

CCertEnrollCtrlBase::CCertEnrollCtrlBase() {
  try {
    if (g_connectPersistent != 0) {
      // A module without a handle would serve nobody: try again.
      if (g_enrollModule && g_enrollHandle == nullptr) ReleaseProcessWideBinding();
      if (!g_enrollModule) LoadEnrollLibrary(g_enrollModule, g_enrollHandle);
      module_ = g_enrollModule.get();
      handle_ = g_enrollHandle;
    } else {
      ReleaseProcessWideBinding();
      LoadEnrollLibrary(ownModule_, handle_);
      module_ = ownModule_.get();
    }
    if (IsBound()) {
      isShowErrorWindow(g_showEnrollErrors != 0);
      (void)getEnrollError();  // an earlier request's text is not ours to answer
    }
  } catch (...) {
    // An unbound wrapper fails every call.
  }
}

CCertEnrollCtrlBase::~CCertEnrollCtrlBase() {
  if (ownModule_) ReleaseBinding(ownModule_, handle_);
  if (g_connectPersistent == 0) ReleaseProcessWideBinding();
  module_ = nullptr;
  handle_ = nullptr;
}

bool CCertEnrollCtrlBase::IsBound() const { return module_ != nullptr && handle_ != nullptr; }

void* CCertEnrollCtrlBase::Export(const char* name) const {
  if (!IsBound()) return nullptr;
  return module_->Symbol(name);
}
