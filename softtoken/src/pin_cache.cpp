#include "pin_cache.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <map>
#include <mutex>

namespace softtoken {

namespace {

struct Entry {
  Bytes pinMac;
  std::uint32_t rounds = 0;
  Bytes salt, verifier, sealedMaster;
  Bytes master;
};

void Wipe(Entry& e) {
  Cleanse(e.pinMac);
  Cleanse(e.master);
}

class PinCache {
 public:
  ~PinCache() {
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto& [key, entry] : entries_) Wipe(entry);
    entries_.clear();
    OPENSSL_cleanse(macKey_, sizeof macKey_);
  }

  bool Recall(const std::string& key, const std::string& pin, const PinRecord& record, Bytes& master) {
    Cleanse(master);
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    const Entry& e = it->second;
    Bytes mac;
    if (!Mac(pin, mac)) return false;
    bool same = mac.size() == e.pinMac.size() && CRYPTO_memcmp(mac.data(), e.pinMac.data(), mac.size()) == 0 &&
                record.rounds == e.rounds && record.salt == e.salt && record.verifier == e.verifier &&
                record.sealedMaster == e.sealedMaster;
    Cleanse(mac);
    if (!same) return false;
    master = e.master;
    return true;
  }

  void Remember(const std::string& key, const std::string& pin, const PinRecord& record, const Bytes& master) {
    std::lock_guard<std::mutex> hold(mutex_);
    Entry e;
    if (!Mac(pin, e.pinMac)) {
      DropLocked(key);
      return;
    }
    e.rounds = record.rounds;
    e.salt = record.salt;
    e.verifier = record.verifier;
    e.sealedMaster = record.sealedMaster;
    e.master = master;
    DropLocked(key);
    entries_.emplace(key, std::move(e));
  }

  void Forget(const std::string& key) {
    std::lock_guard<std::mutex> hold(mutex_);
    DropLocked(key);
  }

 private:
  void DropLocked(const std::string& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    Wipe(it->second);
    entries_.erase(it);
  }

  // HMAC-SHA256 of the PIN under this process's key, made on first use.
  bool Mac(const std::string& pin, Bytes& out) {
    if (!keyed_) {
      if (RAND_priv_bytes(macKey_, sizeof macKey_) != 1) return false;
      keyed_ = true;
    }
    out.assign(EVP_MAX_MD_SIZE, 0);
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), macKey_, sizeof macKey_, reinterpret_cast<const unsigned char*>(pin.data()),
              pin.size(), out.data(), &len)) {
      Cleanse(out);
      return false;
    }
    out.resize(len);
    return true;
  }

  std::mutex mutex_;
  bool keyed_ = false;
  unsigned char macKey_[32] = {};
  std::map<std::string, Entry> entries_;
};

PinCache& Cache() {
  static PinCache cache;
  return cache;
}

}  // namespace

std::string PinCacheKey(const std::string& deviceFile, const ApplicationRecord& app, std::uint32_t pinType) {
  std::string key = deviceFile;
  key += '\0';
  key += app.name;
  key += '\0';
  key += app.instance;
  key += '\0';
  key += std::to_string(pinType);
  return key;
}

bool RecallCheckedPin(const std::string& key, const std::string& pin, const PinRecord& record, Bytes& master) {
  return Cache().Recall(key, pin, record, master);
}

void RememberCheckedPin(const std::string& key, const std::string& pin, const PinRecord& record,
                        const Bytes& master) {
  Cache().Remember(key, pin, record, master);
}

void ForgetCheckedPin(const std::string& key) { Cache().Forget(key); }

}  // namespace softtoken
