// Handles the soft token gives out. A handle is an opaque number; every
// call looks it up here under a lock, so a stale, foreign or forged handle is
// an error, never a dereference. Children remember their parent's handle and
// are refused once the parent is closed. Calls may nest (a container call
// reads its application's session), so the lock is recursive.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <variant>

#include "platform/ossl_ptr.h"
#include "softtoken/sm_crypto.h"

namespace softtoken {

struct DeviceSession {
  std::string device;
  // Device authentication: the last random number handed out (its one
  // use is the next SKF_DevAuth), and whether this handle passed.
  Bytes challenge;
  bool authenticated = false;
};

struct ApplicationSession {
  std::uintptr_t deviceHandle = 0;
  std::string device, application;
  std::string instance;  // the application instance the handle was opened on
  bool userLoggedIn = false, adminLoggedIn = false;
  Bytes master;  // the application master key while the user is logged in
  ApplicationSession() = default;
  ApplicationSession(ApplicationSession&&) = default;
  ApplicationSession& operator=(ApplicationSession&&) = default;
  ~ApplicationSession() { Cleanse(master); }
};

struct ContainerSession {
  std::uintptr_t applicationHandle = 0;
  std::string device, application, container;
};

struct HashSession {
  ossl::EvpMdCtxPtr ctx;
  std::size_t size = 0;
  bool finished = false;
};

struct KeySession {
  Bytes key;
  std::uint32_t algorithm = 0;
  ossl::EvpCipherCtxPtr ctx;
  bool encrypting = false;
  bool active = false;   // between Init and the last call of an operation
  bool padding = false;  // PKCS#7 padding of the running operation
  std::size_t pending = 0;  // bytes held back by the running operation
  KeySession() = default;
  KeySession(KeySession&&) = default;
  KeySession& operator=(KeySession&&) = default;
  ~KeySession() { Cleanse(key); }
};

using Session = std::variant<DeviceSession, ApplicationSession, ContainerSession, HashSession, KeySession>;

class HandleTable {
 public:
  static HandleTable& Instance();

  void* Add(Session session);
  // Runs `use` on the session of `handle` when it holds a T whose parents
  // are still open; answers SAR_INVALIDHANDLEERR otherwise.
  template <typename T, typename F>
  std::uint32_t With(void* handle, F&& use) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = sessions_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == sessions_.end()) return skf::SAR_INVALIDHANDLEERR;
    T* session = std::get_if<T>(it->second.get());
    if (!session || !ParentsOpen(*session)) return skf::SAR_INVALIDHANDLEERR;
    return use(*session);
  }
  // Closes `handle` when it holds a T.
  template <typename T>
  bool Remove(void* handle) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = sessions_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == sessions_.end() || !std::holds_alternative<T>(*it->second)) return false;
    sessions_.erase(it);
    return true;
  }

 private:
  bool ParentsOpen(const DeviceSession&) const { return true; }
  bool ParentsOpen(const ApplicationSession& s) const { return sessions_.count(s.deviceHandle) != 0; }
  bool ParentsOpen(const ContainerSession& s) const;
  bool ParentsOpen(const HashSession&) const { return true; }
  bool ParentsOpen(const KeySession&) const { return true; }

  std::recursive_mutex mutex_;
  std::unordered_map<std::uintptr_t, std::unique_ptr<Session>> sessions_;
  std::uintptr_t next_ = 0x5f0010;
};

}  // namespace softtoken
