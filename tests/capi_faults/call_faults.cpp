// The calls that take faults, each answered here before the platform's own
// definition: CryptEnumProvidersW, CryptAcquireContextW, CryptGenKey,
// CryptGetUserKey, CryptExportKey, CryptImportKey, CryptSetKeyParam,
// CryptExportPublicKeyInfo, CryptCreateHash, CryptHashData, CryptSignHashW and
// CryptSignHashA ("CryptSignHash"), CryptEncrypt, CryptDecrypt, CertOpenStore,
// CertAddEncodedCertificateToStore, CertSetCertificateContextProperty,
// CertDeleteCertificateFromStore, CertCreateCertificateContext and
// PFXExportCertStoreEx. A failing call sets the last error and returns FALSE
// (or a null handle) without reaching the platform.
#include "call_faults.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "platform/capi/cert_context.h"
#include "platform/capi/cert_store.h"
#include "platform/capi/crypt_prov.h"
#include "platform/capi/pfx.h"
#include "platform/last_error.h"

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

// The error the call `function` is to fail with; 0 when it runs normally.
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

[[noreturn]] void MisLinked(const char* name) {
  std::fprintf(stderr,
               "call faults: %s is not answered by the call faults library; link it before "
               "libcorvane_platform.so\n",
               name);
  std::abort();
}

// A fault set while the platform answers calls first would never fire:
// refuse that link order outright rather than let a test pass untried.
void RequireFrontPosition() {
  void* answering = dlsym(RTLD_DEFAULT, "CryptGenKey");
  Dl_info answeringObject{};
  Dl_info thisObject{};
  if (answering == nullptr || dladdr(answering, &answeringObject) == 0 ||
      dladdr(reinterpret_cast<void*>(&TakeCallFault), &thisObject) == 0 ||
      answeringObject.dli_fbase != thisObject.dli_fbase) {
    MisLinked("CryptGenKey");
  }
}

template <typename Fn>
struct Intercepted;

// One intercepted call, named `name` in the platform and `fault` among the
// faults: the due fault's failure, or the platform's answer.
template <typename R, typename... Args>
struct Intercepted<R(Args...)> {
  static R Call(const char* name, std::string_view fault, R failure, Args... args) {
    if (const DWORD error = TakeCallFault(fault); error != 0) {
      SetLastError(error);
      return failure;
    }
    const auto platform = reinterpret_cast<R (*)(Args...)>(dlsym(RTLD_NEXT, name));
    if (platform == nullptr) MisLinked(name);
    return platform(args...);
  }
  static R Call(const char* name, R failure, Args... args) { return Call(name, name, failure, args...); }
};

}  // namespace

namespace capi {

void FailCall(std::string_view function, DWORD error, unsigned skip) {
  RequireFrontPosition();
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

void FailNextSignature(DWORD error) { FailCall("CryptSignHash", error); }

}  // namespace capi

extern "C" {

BOOL CryptEnumProvidersW(DWORD dwIndex, DWORD* pdwReserved, DWORD dwFlags, DWORD* pdwProvType, LPWSTR szProvName,
                         DWORD* pcbProvName) {
  return Intercepted<decltype(CryptEnumProvidersW)>::Call("CryptEnumProvidersW", FALSE, dwIndex, pdwReserved, dwFlags,
                                                          pdwProvType, szProvName, pcbProvName);
}

BOOL CryptAcquireContextW(HCRYPTPROV* phProv, LPCWSTR szContainer, LPCWSTR szProvider, DWORD dwProvType,
                          DWORD dwFlags) {
  return Intercepted<decltype(CryptAcquireContextW)>::Call("CryptAcquireContextW", FALSE, phProv, szContainer,
                                                           szProvider, dwProvType, dwFlags);
}

BOOL CryptGenKey(HCRYPTPROV hProv, ALG_ID Algid, DWORD dwFlags, HCRYPTKEY* phKey) {
  return Intercepted<decltype(CryptGenKey)>::Call("CryptGenKey", FALSE, hProv, Algid, dwFlags, phKey);
}

BOOL CryptGetUserKey(HCRYPTPROV hProv, DWORD dwKeySpec, HCRYPTKEY* phUserKey) {
  return Intercepted<decltype(CryptGetUserKey)>::Call("CryptGetUserKey", FALSE, hProv, dwKeySpec, phUserKey);
}

BOOL CryptExportKey(HCRYPTKEY hKey, HCRYPTKEY hExpKey, DWORD dwBlobType, DWORD dwFlags, BYTE* pbData,
                    DWORD* pdwDataLen) {
  return Intercepted<decltype(CryptExportKey)>::Call("CryptExportKey", FALSE, hKey, hExpKey, dwBlobType, dwFlags,
                                                     pbData, pdwDataLen);
}

BOOL CryptImportKey(HCRYPTPROV hProv, const BYTE* pbData, DWORD dwDataLen, HCRYPTKEY hPubKey, DWORD dwFlags,
                    HCRYPTKEY* phKey) {
  return Intercepted<decltype(CryptImportKey)>::Call("CryptImportKey", FALSE, hProv, pbData, dwDataLen, hPubKey,
                                                     dwFlags, phKey);
}

BOOL CryptSetKeyParam(HCRYPTKEY hKey, DWORD dwParam, const BYTE* pbData, DWORD dwFlags) {
  return Intercepted<decltype(CryptSetKeyParam)>::Call("CryptSetKeyParam", FALSE, hKey, dwParam, pbData, dwFlags);
}

BOOL CryptExportPublicKeyInfo(HCRYPTPROV hCryptProv, DWORD dwKeySpec, DWORD dwCertEncodingType,
                              CERT_PUBLIC_KEY_INFO* pInfo, DWORD* pcbInfo) {
  return Intercepted<decltype(CryptExportPublicKeyInfo)>::Call("CryptExportPublicKeyInfo", FALSE, hCryptProv, dwKeySpec,
                                                               dwCertEncodingType, pInfo, pcbInfo);
}

BOOL CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags, HCRYPTHASH* phHash) {
  return Intercepted<decltype(CryptCreateHash)>::Call("CryptCreateHash", FALSE, hProv, Algid, hKey, dwFlags, phHash);
}

BOOL CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen, DWORD dwFlags) {
  return Intercepted<decltype(CryptHashData)>::Call("CryptHashData", FALSE, hHash, pbData, dwDataLen, dwFlags);
}

BOOL CryptSignHashW(HCRYPTHASH hHash, DWORD dwKeySpec, LPCWSTR szDescription, DWORD dwFlags, BYTE* pbSignature,
                    DWORD* pdwSigLen) {
  return Intercepted<decltype(CryptSignHashW)>::Call("CryptSignHashW", "CryptSignHash", FALSE, hHash, dwKeySpec,
                                                     szDescription, dwFlags, pbSignature, pdwSigLen);
}

BOOL CryptSignHashA(HCRYPTHASH hHash, DWORD dwKeySpec, LPCSTR szDescription, DWORD dwFlags, BYTE* pbSignature,
                    DWORD* pdwSigLen) {
  return Intercepted<decltype(CryptSignHashA)>::Call("CryptSignHashA", "CryptSignHash", FALSE, hHash, dwKeySpec,
                                                     szDescription, dwFlags, pbSignature, pdwSigLen);
}

BOOL CryptEncrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData, DWORD* pdwDataLen,
                  DWORD dwBufLen) {
  return Intercepted<decltype(CryptEncrypt)>::Call("CryptEncrypt", FALSE, hKey, hHash, Final, dwFlags, pbData,
                                                   pdwDataLen, dwBufLen);
}

BOOL CryptDecrypt(HCRYPTKEY hKey, HCRYPTHASH hHash, BOOL Final, DWORD dwFlags, BYTE* pbData, DWORD* pdwDataLen) {
  return Intercepted<decltype(CryptDecrypt)>::Call("CryptDecrypt", FALSE, hKey, hHash, Final, dwFlags, pbData,
                                                   pdwDataLen);
}

HCERTSTORE CertOpenStore(LPCSTR lpszStoreProvider, DWORD dwEncodingType, HCRYPTPROV_LEGACY hCryptProv, DWORD dwFlags,
                         const void* pvPara) {
  return Intercepted<decltype(CertOpenStore)>::Call("CertOpenStore", nullptr, lpszStoreProvider, dwEncodingType,
                                                    hCryptProv, dwFlags, pvPara);
}

BOOL CertAddEncodedCertificateToStore(HCERTSTORE hCertStore, DWORD dwCertEncodingType, const BYTE* pbCertEncoded,
                                      DWORD cbCertEncoded, DWORD dwAddDisposition, PCCERT_CONTEXT* ppCertContext) {
  return Intercepted<decltype(CertAddEncodedCertificateToStore)>::Call("CertAddEncodedCertificateToStore", FALSE,
                                                                       hCertStore, dwCertEncodingType, pbCertEncoded,
                                                                       cbCertEncoded, dwAddDisposition, ppCertContext);
}

BOOL CertSetCertificateContextProperty(PCCERT_CONTEXT pCertContext, DWORD dwPropId, DWORD dwFlags, const void* pvData) {
  return Intercepted<decltype(CertSetCertificateContextProperty)>::Call("CertSetCertificateContextProperty", FALSE,
                                                                        pCertContext, dwPropId, dwFlags, pvData);
}

BOOL CertDeleteCertificateFromStore(PCCERT_CONTEXT pCertContext) {
  return Intercepted<decltype(CertDeleteCertificateFromStore)>::Call("CertDeleteCertificateFromStore", FALSE,
                                                                     pCertContext);
}

PCCERT_CONTEXT CertCreateCertificateContext(DWORD dwCertEncodingType, const BYTE* pbCertEncoded, DWORD cbCertEncoded) {
  return Intercepted<decltype(CertCreateCertificateContext)>::Call("CertCreateCertificateContext", nullptr,
                                                                   dwCertEncodingType, pbCertEncoded, cbCertEncoded);
}

BOOL PFXExportCertStoreEx(HCERTSTORE hStore, CRYPT_DATA_BLOB* pPFX, LPCWSTR szPassword, void* pvReserved,
                          DWORD dwFlags) {
  return Intercepted<decltype(PFXExportCertStoreEx)>::Call("PFXExportCertStoreEx", FALSE, hStore, pPFX, szPassword,
                                                           pvReserved, dwFlags);
}

}  // extern "C"
