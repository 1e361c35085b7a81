// The deploying firm's outside modules, loaded from the program folder at
// start-up: dorv.so (its functions are looked up per request) and hwsnap.so
// (fills the machine-information buffer once, through Init and GetHwSnap).
#pragma once

#include <string>

namespace platform {
class Module;
}

constexpr int kMachineInfoSize = 2048;

// Loads both modules from `programFolder`, logging what is missing.
void LoadOutsideModules(const std::string& programFolder);
// Frees dorv.so (hwsnap.so stays loaded until exit).
void FreeDorvModule();
// The loaded dorv.so, or nullptr.
platform::Module* DorvModule();
// True when hwsnap.so was loaded at start-up (its exports may still have
// been missing, which leaves the machine-information text empty).
bool HwsnapLoaded();
// The machine-information text: the buffer up to its first NUL, and never
// past its 2048 bytes even when the module filled them all.
std::string MachineInfoText();
