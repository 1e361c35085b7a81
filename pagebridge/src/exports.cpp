// The five exports of libpagebridge.so (the version script keeps every other
// symbol inside the module).
#include "class_factory.h"
#include "module_state.h"
#include "pagebridge/kwpn_com_port_main.h"
#include "registration.h"

namespace {

// "user" in any case and nothing more.
bool IsUserCommandLine(const OLECHAR* text) {
  if (!text) return false;
  const char16_t word[] = u"user";
  for (size_t i = 0; i < 4; ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != word[i]) return false;
  }
  return text[4] == 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return pagebridge::ModuleLockCount() == 0 ? S_OK : S_FALSE;
}

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid,
                                                                 void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!IsEqualGUID(rclsid, CLSID_KWPNComPortMain)) return CLASS_E_CLASSNOTAVAILABLE;
  return pagebridge::TheClassFactory().QueryInterface(riid, object);
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return pagebridge::RegisterServer();
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return pagebridge::UnregisterServer();
}

__attribute__((visibility("default"))) HRESULT DllInstall(BOOL install, const OLECHAR* commandLine) {
  if (IsUserCommandLine(commandLine)) pagebridge::SwitchToPerUserRegistration();
  if (!install) return DllUnregisterServer();
  HRESULT hr = DllRegisterServer();
  if (FAILED(hr)) DllUnregisterServer();
  return hr;
}

}  // extern "C"
