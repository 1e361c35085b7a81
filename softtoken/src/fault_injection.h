// Fault injection for callers' failure paths, on only while the environment
// holds SOFTSKF_FAULT_INJECTION=1 (tests set it; otherwise no call looks for
// the file). The file "faults" in the state folder holds lines "<function>
// <call number|*> <result>" (result in decimal or 0x-hex); the numbered call
// (counted from 1 for each function since the library was loaded) answers
// that result without doing anything. Lines starting with "#" and malformed
// lines are ignored.
#pragma once

#include <cstdint>

namespace softtoken {

// Counts this call of `function`; true with `result` set when it must fail.
bool InjectedFault(const char* function, std::uint32_t& result);

}  // namespace softtoken
