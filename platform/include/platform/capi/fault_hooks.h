// Test hooks of the CryptoAPI stand-in: make a chosen call fail, as a real
// provider or store can, so that callers' error paths can be driven. A fault
// is set per function name ("CryptGenKey", "CertOpenStore", ...): the first
// `skip` calls of that function pass, the next one fails with `error` and the
// fault is gone. Faults are process-wide; the functions that take them are
// listed in fault_hooks.cpp.
#pragma once

#include <string_view>

#include "platform/capi/capi_types.h"

namespace capi {

void FailCall(std::string_view function, DWORD error, unsigned skip = 0);
void ClearCallFaults();

}  // namespace capi
