// Certificate stores of the CryptoAPI stand-in.
//
// Memory stores (CERT_STORE_PROV_MEMORY) live in the process. System stores
// (CERT_STORE_PROV_SYSTEM_W / _A, or CertOpenSystemStoreW for the current
// user) live on disk:
//   CurrentUser   <local application data>/capi/stores/<STORE>/
//   LocalMachine  <machine-wide data>/capi/stores/<STORE>/
// <STORE> is the store name in ASCII upper case, so names compare without
// case. Each certificate is "<position>.<sha1 hex>.cer" (its DER) with
// "<position>.<sha1 hex>.prop" (its persisted properties) beside it;
// enumeration follows the position, i.e. insertion order (a replaced
// certificate keeps its place). Every change is made under an exclusive lock
// of the store folder and written atomically, so concurrent writers in
// several processes lose nothing. Opening never creates a folder; the first
// write does. A name is refused (ERROR_INVALID_NAME) when it is empty, longer
// than 128 characters, ".", "..", or holds "/", "\", a control character or
// a lone surrogate. Well-known stores (MY, ROOT, CA, TRUST, DISALLOWED,
// ADDRESSBOOK, TRUSTEDPEOPLE, TRUSTEDPUBLISHER, AUTHROOT) always exist for
// CERT_STORE_OPEN_EXISTING_FLAG; other names exist once written.
//
// Adding a certificate to the CurrentUser ROOT store needs the user's consent:
// the registry value HKCU\Software\Corvane\CertStore "AllowRootStoreAdd"
// (dword 1) gives it; without it the add fails with 0x800704C7 (cancelled),
// as when a user declines the system's dialog. LocalMachine stores are
// guarded by the file permissions of the machine-wide folder.
//
// Contexts handed out by a store keep it alive until they are freed.
// Enumeration and search return a new reference and free the previous one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/capi/capi_types.h"

extern "C" {

HCERTSTORE CertOpenStore(LPCSTR lpszStoreProvider, DWORD dwEncodingType, HCRYPTPROV_LEGACY hCryptProv,
                         DWORD dwFlags, const void* pvPara);
HCERTSTORE CertOpenSystemStoreW(HCRYPTPROV_LEGACY hProv, LPCWSTR szSubsystemProtocol);
HCERTSTORE CertOpenSystemStoreA(HCRYPTPROV_LEGACY hProv, LPCSTR szSubsystemProtocol);
HCERTSTORE CertDuplicateStore(HCERTSTORE hCertStore);
// With CERT_CLOSE_STORE_CHECK_FLAG, FALSE with CRYPT_E_PENDING_CLOSE when
// contexts of the store are still held (the store closes when they are freed).
BOOL CertCloseStore(HCERTSTORE hCertStore, DWORD dwFlags);

PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pPrevCertContext);
// Find types: ANY, SHA1_HASH, MD5_HASH, SUBJECT_NAME, ISSUER_NAME (exact Name
// blob), SUBJECT_STR_A/W, ISSUER_STR_A/W (case-insensitive part of the X.500
// text), PUBLIC_KEY, KEY_SPEC, PROPERTY, SUBJECT_CERT (issuer and serial of a
// CERT_INFO), EXISTING.
PCCERT_CONTEXT CertFindCertificateInStore(HCERTSTORE hCertStore, DWORD dwCertEncodingType,
                                          DWORD dwFindFlags, DWORD dwFindType, const void* pvFindPara,
                                          PCCERT_CONTEXT pPrevCertContext);
// A certificate already present is one with the same SHA-1 of its DER.
BOOL CertAddEncodedCertificateToStore(HCERTSTORE hCertStore, DWORD dwCertEncodingType,
                                      const BYTE* pbCertEncoded, DWORD cbCertEncoded,
                                      DWORD dwAddDisposition, PCCERT_CONTEXT* ppCertContext);
// Copies the context with its properties into the store.
BOOL CertAddCertificateContextToStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pCertContext,
                                      DWORD dwAddDisposition, PCCERT_CONTEXT* ppStoreContext);
// Removes the certificate from its store and always frees the context.
BOOL CertDeleteCertificateFromStore(PCCERT_CONTEXT pCertContext);

}  // extern "C"

namespace capi {

// The largest certificate a system store keeps (its DER): adding a larger one
// fails with ERROR_FILE_TOO_LARGE, so that every stored file reads back.
inline constexpr size_t kMaxStoreCertificateBytes = 1u << 20;

// True when `name` may name a system store (the rule above).
bool IsValidStoreName(std::u16string_view name);

// True when the current user has allowed adds to the CurrentUser ROOT store.
bool RootStoreConsentGiven();
// Grants that consent for the rest of this process only. For programs the
// user runs by hand and confirms on their command line (corvane-certmgr);
// the service never calls it.
void GrantRootStoreConsentForProcess();

// Folder of a system store ("" when the name is invalid or the base folder
// cannot be found). Location is CERT_SYSTEM_STORE_CURRENT_USER or _LOCAL_MACHINE.
std::string SystemStoreFolder(DWORD location, std::u16string_view name);

}  // namespace capi
