// What every exported SKF function of the soft token shares: the export
// macro, the guard that finds the state folder once for the call, counts the
// call for fault injection and keeps C++ exceptions inside the library, and
// the lookups from a handle to the stored application or container it names.
#pragma once

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "handle_table.h"
#include "softtoken/token_state.h"
#include "toolkit/skf_types.h"

#define SOFTSKF_EXPORT extern "C" __attribute__((visibility("default"))) skf::ULONG

namespace softtoken {

using namespace skf;

template <typename F>
ULONG Guarded(const char* function, F&& body) {
  const StateDirScope oneLookup;
  ULONG injected = 0;
  if (InjectedFault(function, injected)) return injected;
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return SAR_MEMORYERR;
  } catch (...) {
    return SAR_FAIL;
  }
}

// GM/T 0016 name list: each name ended by NUL, the list by one more NUL. A
// null buffer asks for the size; a short buffer gets SAR_BUFFER_TOO_SMALL
// and the size, and nothing is written.
inline ULONG WriteNameList(const std::vector<std::string>& names, LPSTR out, ULONG* size) {
  if (!size) return SAR_INVALIDPARAMERR;
  std::string list;
  for (const auto& n : names) list += n + '\0';
  list += '\0';
  if (!out) {
    *size = static_cast<ULONG>(list.size());
    return SAR_OK;
  }
  if (*size < list.size()) {
    *size = static_cast<ULONG>(list.size());
    return SAR_BUFFER_TOO_SMALL;
  }
  std::memcpy(out, list.data(), list.size());
  *size = static_cast<ULONG>(list.size());
  return SAR_OK;
}

// Copies `data` to `out` with the size-query and short-buffer rules above.
inline ULONG WriteBytes(const Bytes& data, BYTE* out, ULONG* size) {
  if (!size) return SAR_INVALIDPARAMERR;
  if (out && *size < data.size()) {
    *size = static_cast<ULONG>(data.size());
    return SAR_BUFFER_TOO_SMALL;
  }
  if (out && !data.empty()) std::memcpy(out, data.data(), data.size());
  *size = static_cast<ULONG>(data.size());
  return SAR_OK;
}

// Runs `use(device, application, session)` on the stored application of an
// application handle.
template <typename F>
ULONG WithApplication(HAPPLICATION handle, bool write, F&& use) {
  return HandleTable::Instance().With<ApplicationSession>(handle, [&](ApplicationSession& session) {
    return WithDevice(session.device, write, [&](DeviceRecord& device) -> ULONG {
      ApplicationRecord* app = device.FindApplication(session.application);
      // An application deleted and made again is another application.
      if (!app || app->instance != session.instance) return SAR_APPLICATION_NOT_EXISTS;
      return use(device, *app, session);
    });
  });
}

// Runs `use(device, application, container, applicationSession)` on the
// stored container of a container handle.
template <typename F>
ULONG WithContainer(HCONTAINER handle, bool write, F&& use) {
  return HandleTable::Instance().With<ContainerSession>(handle, [&](ContainerSession& c) {
    return WithApplication(reinterpret_cast<HAPPLICATION>(c.applicationHandle), write,
                           [&](DeviceRecord& device, ApplicationRecord& app,
                               ApplicationSession& session) -> ULONG {
                             ContainerRecord* container = app.FindContainer(c.container);
                             if (!container) return SAR_KEYNOTFOUNTERR;
                             return use(device, app, *container, session);
                           });
  });
}

// Access check of a file right against an application's login state.
inline bool HasRight(ULONG rights, const ApplicationSession& session) {
  if (rights == SECURE_ANYONE_ACCOUNT) return true;
  if ((rights & SECURE_USER_ACCOUNT) && session.userLoggedIn) return true;
  if ((rights & SECURE_ADM_ACCOUNT) && session.adminLoggedIn) return true;
  return false;
}

// The private key of a key pair, opened with the logged-in user's master key.
inline ULONG OpenPrivateKey(const KeyPairRecord& pair, const ApplicationSession& session, Bytes& key) {
  if (!session.userLoggedIn) return SAR_USER_NOT_LOGGED_IN;
  if (pair.sealedPrivate.empty()) return SAR_KEYNOTFOUNTERR;
  if (!OpenSecret(session.master, pair.sealedPrivate, key) || key.size() != kSm2ScalarBytes) {
    Cleanse(key);
    return SAR_KEYINFOTYPEERR;
  }
  return SAR_OK;
}

// Runs `use(privateKey)` with the signing (or encryption) private key of a
// container, opened for the logged-in user, and wipes the key after.
template <typename F>
ULONG WithContainerPrivateKey(HCONTAINER handle, bool signPair, F&& use) {
  return WithContainer(handle, false, [&](DeviceRecord&, ApplicationRecord&, ContainerRecord& c,
                                          ApplicationSession& session) -> ULONG {
    Bytes key;
    ULONG rc = OpenPrivateKey(signPair ? c.sign : c.enc, session, key);
    if (rc == SAR_OK) rc = use(key);
    Cleanse(key);
    return rc;
  });
}

// Seals a new private key under the logged-in user's master key.
inline ULONG StoreKeyPair(KeyPairRecord& pair, const Bytes& privateKey, const Bytes& publicKey,
                          const ApplicationSession& session) {
  if (!session.userLoggedIn) return SAR_USER_NOT_LOGGED_IN;
  Bytes sealed;
  if (!SealSecret(session.master, privateKey, sealed)) return SAR_FAIL;
  pair.sealedPrivate = std::move(sealed);
  pair.publicKey = publicKey;
  pair.certificate.clear();
  return SAR_OK;
}

}  // namespace softtoken
