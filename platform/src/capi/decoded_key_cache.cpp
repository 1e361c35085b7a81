#include "decoded_key_cache.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <array>
#include <list>
#include <mutex>

namespace capi::internal {
namespace {

using Digest = std::array<unsigned char, SHA256_DIGEST_LENGTH>;

struct Entry {
  std::string path;
  FileIdentity identity;
  bool settled = false;
  Digest digest{};
  std::shared_ptr<const DecodedKeyFile> decoded;
};

std::mutex& CacheLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::list<Entry>& Entries() {  // most recently used first
  static auto* entries = new std::list<Entry>;
  return *entries;
}

Digest DigestOf(std::string_view bytes) {
  Digest digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return digest;
}

bool IsUnder(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

// The entry of `path` moved to the front; end() when there is none (lock held).
std::list<Entry>::iterator Find(const std::string& path) {
  std::list<Entry>& entries = Entries();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->path != path) continue;
    entries.splice(entries.begin(), entries, it);
    return entries.begin();
  }
  return entries.end();
}

}  // namespace

std::shared_ptr<const DecodedKeyFile> KeptKeyFile(const std::string& path, const FileIdentity& identity) {
  std::lock_guard<std::mutex> guard(CacheLock());
  auto found = Find(path);
  if (found == Entries().end() || !found->settled || !(found->identity == identity)) return nullptr;
  return found->decoded;
}

std::shared_ptr<const DecodedKeyFile> CachedKeyFile(
    const std::string& path, const FileIdentity& identity, std::string_view fileBytes,
    const std::function<std::shared_ptr<const DecodedKeyFile>(std::string_view)>& decode) {
  const Digest digest = DigestOf(fileBytes);
  const bool settled = !IsRecent(identity);
  {
    std::lock_guard<std::mutex> guard(CacheLock());
    auto found = Find(path);
    if (found != Entries().end()) {
      if (CRYPTO_memcmp(found->digest.data(), digest.data(), digest.size()) == 0) {
        found->identity = identity;
        found->settled = settled;
        return found->decoded;
      }
      Entries().erase(found);  // the file changed: its old key goes
    }
  }
  // Decoded outside the lock: other files' keys are not held up meanwhile.
  std::shared_ptr<const DecodedKeyFile> decoded = decode(fileBytes);
  if (!decoded || !decoded->key) return nullptr;
  std::lock_guard<std::mutex> guard(CacheLock());
  auto found = Find(path);
  if (found != Entries().end()) Entries().erase(found);
  Entries().push_front(Entry{path, identity, settled, digest, decoded});
  if (Entries().size() > kMaxCachedKeys) Entries().pop_back();
  return decoded;
}

void ForgetCachedKeys(const std::string& path) {
  std::lock_guard<std::mutex> guard(CacheLock());
  Entries().remove_if([&](const Entry& entry) { return IsUnder(entry.path, path); });
}

}  // namespace capi::internal
