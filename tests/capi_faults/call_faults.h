// Call faults of the CryptoAPI stand-in, for tests only: make a chosen call
// fail, as a real provider or store can, so that callers' error paths can be
// driven. A fault is set per function name ("CryptGenKey", "CertOpenStore",
// ...): the first `skip` calls of that function pass, the next one fails with
// `error` as its last error and the fault is gone. "CryptSignHash" stands for
// both CryptSignHashW and CryptSignHashA. Faults are process-wide.
//
// The library stands in front of libcorvane_platform.so: a program that links
// it (before the platform library, as CMake orders a dependent library) has
// the functions listed in call_faults.cpp answered here first and passed on to
// the platform unless a fault is due, wherever the call comes from (the test,
// a library it links or a module it loads). The platform itself knows
// nothing of faults.
#pragma once

#include <string_view>

#include "platform/capi/capi_types.h"

namespace capi {

void FailCall(std::string_view function, DWORD error, unsigned skip = 0);
void ClearCallFaults();
// The next CryptSignHash of this process fails with `error` (as a user who
// cancels the PIN prompt, SCARD_W_CANCELLED_BY_USER, or one who lets it time
// out, SCARD_F_WAITED_TOO_LONG); 0 clears it.
void FailNextSignature(DWORD error);

}  // namespace capi
