// One call of a CryptoAPI message function that writes into a buffer, made
// with a buffer large enough for what the caller expects instead of asking
// for the size first (which would make the whole message twice).
#pragma once

#include <cstdint>

#include "platform/capi/capi.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"
#include "toolkit/bytes.h"

namespace toolkit {

// Calls `call(buffer, &size)` with room for `guess` bytes and, when the call
// finds that too small (ERROR_MORE_DATA), once more with the size it asked
// for. The bytes come back at the size written; false (the call's last error
// kept) when the call fails.
template <class Call>
bool FillMessageBuffer(std::uint64_t guess, Call&& call, Bytes& out) {
  if (guess >= UINT32_MAX) guess = UINT32_MAX - 1;
  out.assign(static_cast<size_t>(guess) + 1, 0);
  DWORD size = static_cast<DWORD>(out.size());
  if (!call(out.data(), &size)) {
    if (GetLastError() != ERROR_MORE_DATA || size == UINT32_MAX) return false;
    out.assign(static_cast<size_t>(size) + 1, 0);
    size = static_cast<DWORD>(out.size());
    if (!call(out.data(), &size)) return false;
  }
  out.resize(size);
  return true;
}

}  // namespace toolkit
