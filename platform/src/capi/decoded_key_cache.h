// Private keys decoded from container files, kept in this process's memory so
// that signing does not decode the same PKCS#8 on every call (decoding costs
// more than the signature; a kept key also keeps its blinding). An entry is
// used only when the bytes just read from the file are those it was decoded
// from (compared by SHA-256), so a rewritten, replaced or restored file is
// always decoded again; nothing is ever written anywhere. At most kMaxKeys
// files are kept, the least recently used going first; Forget drops the keys
// of a folder's files (a deleted container).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/ossl_ptr.h"

namespace capi::internal {

inline constexpr size_t kMaxCachedKeys = 32;

// The key of `fileBytes` read from `path`: the kept one when the bytes are
// unchanged, else `decode(fileBytes)` (kept when it succeeds). The caller
// owns the returned reference; null when decoding fails.
ossl::EvpPkeyPtr CachedKey(const std::string& path, std::string_view fileBytes,
                           const std::function<ossl::EvpPkeyPtr(std::string_view)>& decode);
// Drops the keys of `path` and of every file under it.
void ForgetCachedKeys(const std::string& path);

}  // namespace capi::internal
