#include "service/outside_modules.h"

#include <cstring>
#include <memory>

#include "platform/module.h"
#include "service/log_file.h"

namespace {

std::unique_ptr<platform::Module> g_dorvModule;
std::unique_ptr<platform::Module> g_hwsnapModule;
// One byte more than the module may fill, always zero, so the text is
// bounded even when the module writes all 2048 bytes without a NUL.
char g_machineInfo[kMachineInfoSize + 1];

using InitFn = int (*)();
using GetHwSnapFn = int (*)(char*, int);

}  // namespace

void LoadOutsideModules(const std::string& programFolder) {
  g_dorvModule = platform::Module::Load(programFolder + "dorv.so");
  if (!g_dorvModule) GetLogFile()->Write(LogLevel::kError, 0, kServiceTag, "dorv.dll load fail");

  g_hwsnapModule = platform::Module::Load(programFolder + "hwsnap.so");
  if (!g_hwsnapModule) {
    GetLogFile()->Write(LogLevel::kError, 0, kServiceTag, "hwsnap.dll load fail");
    return;
  }
  auto init = g_hwsnapModule->Function<InitFn>("Init");
  auto getHwSnap = g_hwsnapModule->Function<GetHwSnapFn>("GetHwSnap");
  if (init && getHwSnap) {
    init();
    getHwSnap(g_machineInfo, kMachineInfoSize);
    g_machineInfo[kMachineInfoSize] = '\0';
  }
}

void FreeDorvModule() { g_dorvModule.reset(); }

platform::Module* DorvModule() { return g_dorvModule.get(); }

bool HwsnapLoaded() { return g_hwsnapModule != nullptr; }

std::string MachineInfoText() { return std::string(g_machineInfo, strnlen(g_machineInfo, kMachineInfoSize)); }
