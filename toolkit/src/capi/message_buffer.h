// One call of a CryptoAPI message function that writes into a buffer, made
// with a buffer large enough for what the caller expects instead of asking
// for the size first (which would make the whole message twice).
#pragma once

#include <cstdint>
#include <string>

#include "platform/capi/capi.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"
#include "toolkit/base64.h"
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

// The same call with the message going straight into the tail of the buffer
// of its own Base64 text (standard or URL-safe alphabet, no line breaks),
// where it is then encoded in place: the message is never held beside its
// text. `text` comes back as that text; false as above.
template <class Call>
bool FillMessageText(std::uint64_t guess, Call&& call, bool urlSafe, std::string& text) {
  if (guess >= UINT32_MAX) guess = UINT32_MAX - 1;
  std::uint64_t room = guess + 1;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::uint64_t textSize = (room + 2) / 3 * 4;
    std::string().swap(text);
    text.assign(static_cast<size_t>(textSize), '\0');
    const size_t from = static_cast<size_t>(textSize - room);
    DWORD size = static_cast<DWORD>(room);
    if (call(reinterpret_cast<BYTE*>(text.data() + from), &size)) {
      EncodeBase64InPlace(text, from, size, urlSafe);
      return true;
    }
    if (attempt > 0 || GetLastError() != ERROR_MORE_DATA || size == UINT32_MAX) break;
    room = static_cast<std::uint64_t>(size) + 1;
  }
  std::string().swap(text);
  return false;
}

}  // namespace toolkit
