// The stand-in's side of the call faults (platform/capi/fault_hooks.h): the
// error a call is to fail with, 0 when it runs normally.
#pragma once

#include <string_view>

#include "platform/capi/capi_types.h"

namespace capi::internal {

DWORD TakeCallFault(std::string_view function);

}  // namespace capi::internal
