// The result codes a token library may hand back, as one table: every
// SAR_* code of GM/T 0016 (toolkit/skf_types.h) and the entry-point table's
// own code for a function it cannot call (kSkfFunctionMissing). The token
// operations answer a listed code to the page unchanged, as its decimal
// value; any other code (one no token vocabulary names, which might even read
// as one of the service's own negative codes) is answered as the table's
// default, SAR_UNKNOWNERR.
#pragma once

#include "toolkit/skf_types.h"

namespace toolkit {

inline constexpr skf::ULONG kUnlistedTokenResult = skf::SAR_UNKNOWNERR;

// `result` when the table lists it, else kUnlistedTokenResult.
skf::ULONG ListedTokenResult(skf::ULONG result);

}  // namespace toolkit
