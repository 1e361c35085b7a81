#include "module_state.h"

#include <dlfcn.h>

#include <atomic>
#include <climits>
#include <cstdlib>

namespace pagebridge {
namespace {

std::atomic<long> g_locks{0};
std::atomic<bool> g_perUser{false};

}  // namespace

void LockModule() { g_locks.fetch_add(1); }
void UnlockModule() { g_locks.fetch_sub(1); }
long ModuleLockCount() { return g_locks.load(); }

std::string ModulePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  if (!realpath(info.dli_fname, resolved)) return {};
  return resolved;
}

bool PerUserRegistration() { return g_perUser.load(); }
void SwitchToPerUserRegistration() { g_perUser.store(true); }

}  // namespace pagebridge
