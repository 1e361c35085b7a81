// The page bridge control as its hosts see it: the class and interface
// identifiers, IKWPNComPortMain, and the five exports of libpagebridge.so.
//
// A host gets the class factory from DllGetClassObject (CLSID_KWPNComPortMain)
// and creates the control. GetVersion answers the control's version text,
// GetPort the TCP port that sealhost published in its port block, or
// 4294967295 when no sealhost runs for this user; both answer S_OK, and
// E_POINTER only for a null out pointer. Through IDispatch the two methods
// have the dispatch identifiers 1 and 2 and take no arguments.
#pragma once

#include "platform/com/dispatch.h"

inline constexpr CLSID CLSID_KWPNComPortMain = {0x44F2E5D3, 0x0ECA, 0x4F8B,
                                                {0x80, 0x3F, 0x56, 0xC9, 0xBB, 0x17, 0xAF, 0xA5}};
inline constexpr IID IID_IKWPNComPortMain = {0x90E22E77, 0xE40B, 0x4A13,
                                             {0xA5, 0xA9, 0xD4, 0xA7, 0x0E, 0xB1, 0x72, 0xD6}};
inline constexpr GUID LIBID_pagebridgeLib = {0xE95887C6, 0xAEFE, 0x4D7D,
                                             {0x8A, 0x08, 0x6D, 0xF3, 0x2F, 0x72, 0x88, 0x2F}};
inline constexpr GUID APPID_pagebridge = {0x508E0F9B, 0x59FE, 0x45DC,
                                          {0x8C, 0x52, 0xBE, 0xAE, 0x4E, 0x22, 0xDE, 0x26}};

constexpr DISPID DISPID_GetVersion = 1;
constexpr DISPID DISPID_GetPort = 2;

class IKWPNComPortMain : public IDispatch {
 public:
  virtual HRESULT GetVersion(BSTR* pVersion) = 0;
  virtual HRESULT GetPort(ULONG* pPort) = 0;

 protected:
  ~IKWPNComPortMain() = default;
};

extern "C" {
HRESULT DllCanUnloadNow();
HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** object);
// `commandLine` "user" (any case, nothing more) switches this process to
// per-user registration under HKEY_CURRENT_USER\Software\Classes for good.
HRESULT DllInstall(BOOL install, const OLECHAR* commandLine);
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
}
