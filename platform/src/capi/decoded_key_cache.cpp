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
  Digest digest{};
  ossl::EvpPkeyPtr key;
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

ossl::EvpPkeyPtr NewReference(EVP_PKEY* key) {
  if (key == nullptr || EVP_PKEY_up_ref(key) != 1) return nullptr;
  return ossl::EvpPkeyPtr(key);
}

bool IsUnder(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

}  // namespace

ossl::EvpPkeyPtr CachedKey(const std::string& path, std::string_view fileBytes,
                           const std::function<ossl::EvpPkeyPtr(std::string_view)>& decode) {
  const Digest digest = DigestOf(fileBytes);
  {
    std::lock_guard<std::mutex> guard(CacheLock());
    std::list<Entry>& entries = Entries();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->path != path) continue;
      if (CRYPTO_memcmp(it->digest.data(), digest.data(), digest.size()) == 0) {
        entries.splice(entries.begin(), entries, it);
        return NewReference(entries.front().key.get());
      }
      entries.erase(it);  // the file changed: its old key goes
      break;
    }
  }
  // Decoded outside the lock: other files' keys are not held up meanwhile.
  ossl::EvpPkeyPtr key = decode(fileBytes);
  if (!key) return nullptr;
  ossl::EvpPkeyPtr kept = NewReference(key.get());
  if (!kept) return key;
  std::lock_guard<std::mutex> guard(CacheLock());
  std::list<Entry>& entries = Entries();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->path == path) {
      entries.erase(it);
      break;
    }
  }
  entries.push_front(Entry{path, digest, std::move(kept)});
  if (entries.size() > kMaxCachedKeys) entries.pop_back();
  return key;
}

void ForgetCachedKeys(const std::string& path) {
  std::lock_guard<std::mutex> guard(CacheLock());
  Entries().remove_if([&](const Entry& entry) { return IsUnder(entry.path, path); });
}

}  // namespace capi::internal
