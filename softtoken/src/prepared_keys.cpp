#include "prepared_keys.h"

#include <openssl/crypto.h>

#include <list>
#include <mutex>

#include "toolkit/skf_types.h"

namespace softtoken {
namespace {

constexpr std::size_t kMaxKeptKeys = 16;

struct Kept {
  Bytes sealed;
  Bytes scalar;
  std::shared_ptr<const Sm2PrivateKey> key;
};

class KeptKeys {
 public:
  ~KeptKeys() {
    std::lock_guard<std::mutex> hold(mutex_);
    for (Kept& k : keys_) Cleanse(k.scalar);
  }

  // The kept key of `sealed` when its scalar is `scalar`; moves it to the front.
  std::shared_ptr<const Sm2PrivateKey> Find(const Bytes& sealed, const Bytes& scalar) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto it = keys_.begin(); it != keys_.end(); ++it) {
      if (it->sealed != sealed) continue;
      if (it->scalar.size() != scalar.size() ||
          CRYPTO_memcmp(it->scalar.data(), scalar.data(), scalar.size()) != 0)
        return nullptr;
      keys_.splice(keys_.begin(), keys_, it);
      return keys_.front().key;
    }
    return nullptr;
  }

  void Keep(const Bytes& sealed, const Bytes& scalar, std::shared_ptr<const Sm2PrivateKey> key) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto it = keys_.begin(); it != keys_.end(); ++it) {
      if (it->sealed == sealed) {
        Cleanse(it->scalar);
        keys_.erase(it);
        break;
      }
    }
    keys_.push_front(Kept{sealed, scalar, std::move(key)});
    while (keys_.size() > kMaxKeptKeys) {
      Cleanse(keys_.back().scalar);
      keys_.pop_back();
    }
  }

 private:
  std::mutex mutex_;
  std::list<Kept> keys_;  // most recently used first
};

KeptKeys& Keys() {
  static KeptKeys keys;
  return keys;
}

}  // namespace

std::shared_ptr<const Sm2PrivateKey> ReadySigningKey(const Bytes& master, const Bytes& sealed, std::uint32_t& rc) {
  rc = skf::SAR_OK;
  Bytes scalar;
  if (!OpenSecret(master, sealed, scalar) || scalar.size() != kSm2ScalarBytes) {
    Cleanse(scalar);
    rc = skf::SAR_KEYINFOTYPEERR;
    return nullptr;
  }
  std::shared_ptr<const Sm2PrivateKey> key = Keys().Find(sealed, scalar);
  if (!key) {
    key = Sm2PrivateKey::FromScalar(scalar);
    if (key) Keys().Keep(sealed, scalar, key);
  }
  Cleanse(scalar);
  if (!key) rc = skf::SAR_KEYINFOTYPEERR;
  return key;
}

}  // namespace softtoken
