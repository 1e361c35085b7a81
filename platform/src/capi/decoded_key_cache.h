// Private keys decoded from container files, kept in this process's memory so
// that signing does not read and decode the same PKCS#8 on every call
// (decoding costs more than the signature; a kept key also keeps its
// blinding). Each entry records the identity of its file (folder_cache.h)
// from a look taken before the file was read, and the SHA-256 of the bytes
// read:
//  - KeptKeyFile gives the kept key without reading when the file's identity
//    is unchanged and its times were not recent at that look (a later change,
//    in place or not, gives it a later change time);
//  - otherwise the caller reads the file, and CachedKeyFile uses the kept key
//    only when the bytes just read are those it was decoded from, so a file
//    rewritten in place within one clock tick is decoded again.
// Nothing is ever written anywhere. At most kMaxKeys files are kept, the
// least recently used going first; Forget drops the keys of a folder's files
// (a deleted container).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "folder_cache.h"
#include "platform/ossl_ptr.h"

namespace capi::internal {

inline constexpr size_t kMaxCachedKeys = 32;

// What a key container file decodes to: its header's fields and the key.
struct DecodedKeyFile {
  uint32_t flags = 0;
  uint32_t algorithm = 0;
  ossl::EvpPkeyPtr key;
};

// The kept decoding of `path` when its identity is still `identity` and was
// settled when it was read; null otherwise.
std::shared_ptr<const DecodedKeyFile> KeptKeyFile(const std::string& path, const FileIdentity& identity);
// The decoding of `fileBytes`, read from `path` after a look that gave
// `identity`: the kept one when the bytes are unchanged, else
// `decode(fileBytes)` (kept when it gives a key). Null when decoding fails.
std::shared_ptr<const DecodedKeyFile> CachedKeyFile(
    const std::string& path, const FileIdentity& identity, std::string_view fileBytes,
    const std::function<std::shared_ptr<const DecodedKeyFile>(std::string_view)>& decode);
// Drops the keys of `path` and of every file under it.
void ForgetCachedKeys(const std::string& path);

}  // namespace capi::internal
