// Calls a function of an outside library with machine-word arguments, with a
// guard against faults inside it.
//
// On x86-64 every calling form of the extension bridge is one convention:
// integer and pointer arguments travel as machine words and the caller owns
// the stack, so one call shape serves functions declared stdcall or cdecl.
// A fault inside the function (SIGSEGV, SIGBUS, SIGILL, SIGFPE) jumps back
// here instead of ending the process; the function's own state may then be
// inconsistent, which is the caller's library's affair. Calls run on one
// thread at a time per guard (the guard is thread-local).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace extension {

inline constexpr std::size_t kMaxCallWords = 30;

// The function's 32-bit result; nothing when it faulted. At most
// kMaxCallWords words (a longer list is the caller's error and is not called:
// nothing is returned).
std::optional<int> CallGuarded(void* function, std::span<const std::uintptr_t> words);

}  // namespace extension
