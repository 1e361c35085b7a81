// The call faults of the stand-in. The functions that consult them:
// CryptEnumProvidersW, CryptAcquireContextW, CryptGenKey, CryptGetUserKey,
// CryptExportKey, CryptImportKey, CryptSetKeyParam, CryptExportPublicKeyInfo,
// CryptCreateHash, CryptHashData, CryptSignHash, CryptEncrypt, CryptDecrypt,
// CertOpenStore, CertAddEncodedCertificateToStore,
// CertSetCertificateContextProperty, CertDeleteCertificateFromStore,
// CertCreateCertificateContext and PFXExportCertStoreEx.
#include "platform/capi/fault_hooks.h"

#include <map>
#include <mutex>
#include <string>

#include "fault_internal.h"

namespace {

struct Fault {
  DWORD error = 0;
  unsigned skip = 0;
};

std::mutex& FaultLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, Fault, std::less<>>& Faults() {
  static std::map<std::string, Fault, std::less<>> faults;
  return faults;
}

}  // namespace

namespace capi {

void FailCall(std::string_view function, DWORD error, unsigned skip) {
  std::lock_guard<std::mutex> guard(FaultLock());
  if (error == 0) {
    if (auto it = Faults().find(function); it != Faults().end()) Faults().erase(it);
    return;
  }
  Faults()[std::string(function)] = Fault{error, skip};
}

void ClearCallFaults() {
  std::lock_guard<std::mutex> guard(FaultLock());
  Faults().clear();
}

}  // namespace capi

namespace capi::internal {

DWORD TakeCallFault(std::string_view function) {
  std::lock_guard<std::mutex> guard(FaultLock());
  if (Faults().empty()) return 0;
  auto it = Faults().find(function);
  if (it == Faults().end()) return 0;
  if (it->second.skip > 0) {
    --it->second.skip;
    return 0;
  }
  const DWORD error = it->second.error;
  Faults().erase(it);
  return error;
}

}  // namespace capi::internal
