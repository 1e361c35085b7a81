// Process-wide state of the server module: one lock count for live objects,
// server locks and references to the class factory (DllCanUnloadNow answers
// S_OK only at 0), the module's own path, and the per-user registration
// switch, which once on stays on. The count is changed atomically, since a
// host may reach the factory and DllCanUnloadNow from any thread.
#pragma once

#include <string>

namespace pagebridge {

void LockModule();
void UnlockModule();
long ModuleLockCount();

// Full path of libpagebridge.so as loaded (empty when it cannot be found).
std::string ModulePath();

bool PerUserRegistration();
void SwitchToPerUserRegistration();

}  // namespace pagebridge
