// What a page is answered for a result code that a token library hands back.
// A token result travels to the page as its decimal value: every GM/T 0016
// code (toolkit/skf_types.h), the entry-point table's own code for a function
// it cannot call (kSkfFunctionMissing) and a vendor's own codes pass as they
// came. A code with the top bit set would read as a negative number, the range
// of the service's own codes (it could pass for "no memory"); it is answered
// as SAR_UNKNOWNERR instead.
#pragma once

#include "toolkit/skf_types.h"

namespace toolkit {

inline constexpr skf::ULONG kUnanswerableTokenResult = skf::SAR_UNKNOWNERR;

// `result` when it reads as a positive number, else kUnanswerableTokenResult.
constexpr skf::ULONG AnsweredTokenResult(skf::ULONG result) {
  return result <= 0x7FFFFFFFu ? result : kUnanswerableTokenResult;
}

}  // namespace toolkit
