#include "operators/skf_functions.h"

#include "platform/last_error.h"
#include "platform/win_errors.h"

namespace keyhold {
namespace {

bool LookUpOne(const platform::Module& module, Skf name, SkfFunctions& functions) {
  switch (name) {
#define KEYHOLD_SKF_CASE(fn)                                                   \
  case Skf::fn:                                                                \
    functions.fn = module.Function<skf::PFN_SKF_##fn>("SKF_" #fn);             \
    return functions.fn != nullptr;
    KEYHOLD_SKF_FUNCTIONS(KEYHOLD_SKF_CASE)
#undef KEYHOLD_SKF_CASE
  }
  return false;
}

}  // namespace

bool lookUpSkf(const platform::Module* module, std::initializer_list<Skf> names,
               SkfFunctions& functions, uint32_t& error) {
  if (!module) {
    // As the system's lookup in a library that is not there.
    SetLastError(ERROR_INVALID_HANDLE);
    error = GetLastError();
    return false;
  }
  for (Skf name : names) {
    if (!LookUpOne(*module, name, functions)) {
      error = GetLastError();
      return false;
    }
  }
  return true;
}

void lookUpOptionalSkf(const platform::Module* module, std::initializer_list<Skf> names,
                       SkfFunctions& functions) {
  if (!module) return;
  for (Skf name : names) LookUpOne(*module, name, functions);
}

}  // namespace keyhold
