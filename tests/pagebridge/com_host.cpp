#include "com_host.h"

#include <dirent.h>
#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "test_support.h"

namespace pagebridgetest {

std::string PagebridgeModule::Path() { return testsupport::BinDir() + "/libpagebridge.so"; }

const PagebridgeModule& PagebridgeModule::Get() {
  static const PagebridgeModule module = [] {
    void* handle = dlopen(Path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(std::string("cannot load libpagebridge.so: ") + dlerror());
    PagebridgeModule m;
    m.canUnloadNow = reinterpret_cast<CanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
    m.getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
    m.install = reinterpret_cast<InstallFn>(dlsym(handle, "DllInstall"));
    m.registerServer = reinterpret_cast<RegisterFn>(dlsym(handle, "DllRegisterServer"));
    m.unregisterServer = reinterpret_cast<RegisterFn>(dlsym(handle, "DllUnregisterServer"));
    if (!m.canUnloadNow || !m.getClassObject || !m.install || !m.registerServer || !m.unregisterServer) {
      throw std::runtime_error("libpagebridge.so lacks an export");
    }
    return m;
  }();
  return module;
}

HRESULT CreateControl(REFIID riid, void** object) {
  ComRef<IClassFactory> factory;
  HRESULT hr = PagebridgeModule::Get().getClassObject(CLSID_KWPNComPortMain, IID_IClassFactory, factory.out());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, riid, object);
}

size_t OpenDescriptorCount() {
  size_t count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

size_t MappingCount() {
  std::ifstream maps("/proc/self/maps");
  size_t count = 0;
  std::string line;
  while (std::getline(maps, line)) ++count;
  return count;
}

}  // namespace pagebridgetest
