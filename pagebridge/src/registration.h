// Registration of the control: the AppID script and the class script, run
// through the platform's registrar under HKEY_CLASSES_ROOT, or under
// HKEY_CURRENT_USER\Software\Classes once per-user registration is on, with
// the replacements %MODULE% (this module's full path), %APPID% and %OLEMISC%.
// There is no type library on this platform, so none is registered.
#pragma once

#include "platform/com/unknown.h"

namespace pagebridge {

// The AppID first (a failure stops there), then the class.
HRESULT RegisterServer();
// The class, then the AppID; every step is tried, the first failure answered.
HRESULT UnregisterServer();

}  // namespace pagebridge
