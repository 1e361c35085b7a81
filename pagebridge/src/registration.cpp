#include "registration.h"

#include <string>

#include "module_state.h"
#include "pagebridge/kwpn_com_port_main.h"
#include "platform/com/registrar.h"

namespace pagebridge {
namespace {

using platform::com::KeyDisposition;
using platform::com::RegistryScript;

// Recompose on resize, can't link inside, inside-out, activate when visible,
// set client site first.
constexpr unsigned kOleMisc = 0x20191;

const RegistryScript& AppIdScript() {
  static const RegistryScript script = {
      {"AppID", KeyDisposition::NoRemove, {}},
      {"AppID\\%APPID%", KeyDisposition::Remove, {{"", "pagebridge"}}},
      {"AppID\\pagebridge.DLL", KeyDisposition::Remove, {{"AppID", "%APPID%"}}},
  };
  return script;
}

const RegistryScript& ClassScript() {
  static const RegistryScript script = {
      {"pagebridge.KWPNComPortMain.1", KeyDisposition::Remove, {{"", "KWPNComPortMain Class"}}},
      {"pagebridge.KWPNComPortMain.1\\CLSID", KeyDisposition::Remove, {{"", "%CLSID%"}}},
      {"pagebridge.KWPNComPortMain", KeyDisposition::Remove, {{"", "KWPNComPortMain Class"}}},
      {"pagebridge.KWPNComPortMain\\CLSID", KeyDisposition::Remove, {{"", "%CLSID%"}}},
      {"pagebridge.KWPNComPortMain\\CurVer", KeyDisposition::Remove,
       {{"", "pagebridge.KWPNComPortMain.1"}}},
      {"CLSID", KeyDisposition::NoRemove, {}},
      {"CLSID\\%CLSID%", KeyDisposition::ForceRemove,
       {{"", "KWPNComPortMain Class"}, {"AppID", "%APPID%"}}},
      {"CLSID\\%CLSID%\\ProgID", KeyDisposition::Remove, {{"", "pagebridge.KWPNComPortMain.1"}}},
      {"CLSID\\%CLSID%\\VersionIndependentProgID", KeyDisposition::Remove,
       {{"", "pagebridge.KWPNComPortMain"}}},
      {"CLSID\\%CLSID%\\Programmable", KeyDisposition::ForceRemove, {}},
      {"CLSID\\%CLSID%\\InprocServer32", KeyDisposition::Remove,
       {{"", "%MODULE%"}, {"ThreadingModel", "Apartment"}}},
      {"CLSID\\%CLSID%\\Control", KeyDisposition::ForceRemove, {}},
      {"CLSID\\%CLSID%\\ToolboxBitmap32", KeyDisposition::ForceRemove, {{"", "%MODULE%, 102"}}},
      {"CLSID\\%CLSID%\\MiscStatus", KeyDisposition::Remove, {{"", "0"}}},
      {"CLSID\\%CLSID%\\MiscStatus\\1", KeyDisposition::Remove, {{"", "%OLEMISC%"}}},
      {"CLSID\\%CLSID%\\TypeLib", KeyDisposition::Remove, {{"", "%LIBID%"}}},
      {"CLSID\\%CLSID%\\Version", KeyDisposition::Remove, {{"", "1.0"}}},
  };
  return script;
}

platform::com::ScriptRoot Root() {
  if (PerUserRegistration()) return {platform::RegistryHive::CurrentUser, "Software\\Classes"};
  return {platform::RegistryHive::ClassesRoot, ""};
}

platform::com::Registrar MakeRegistrar() {
  using platform::com::GuidText;
  platform::com::Registrar registrar;
  registrar.AddReplacement("MODULE", ModulePath());
  registrar.AddReplacement("APPID", GuidText(APPID_pagebridge));
  registrar.AddReplacement("CLSID", GuidText(CLSID_KWPNComPortMain));
  registrar.AddReplacement("LIBID", GuidText(LIBID_pagebridgeLib));
  registrar.AddReplacement("OLEMISC", std::to_string(kOleMisc));
  return registrar;
}

}  // namespace

HRESULT RegisterServer() {
  if (ModulePath().empty()) return E_UNEXPECTED;
  platform::com::Registrar registrar = MakeRegistrar();
  HRESULT hr = registrar.Register(Root(), AppIdScript());
  if (FAILED(hr)) return hr;
  return registrar.Register(Root(), ClassScript());
}

HRESULT UnregisterServer() {
  platform::com::Registrar registrar = MakeRegistrar();
  HRESULT classResult = registrar.Unregister(Root(), ClassScript());
  HRESULT appIdResult = registrar.Unregister(Root(), AppIdScript());
  return FAILED(classResult) ? classResult : appIdResult;
}

}  // namespace pagebridge
