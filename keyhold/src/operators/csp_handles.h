// Owners of the CryptoAPI handles the CSP operations hold (provider
// contexts, keys, hashes, stores with flags 0), released on every path, and the calls
// every CSP operation shares: the key-container creation rule, the default
// key set of the base provider, the current user's system stores and the
// key-provider property of a store certificate.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bytes.h"
#include "cert_texts.h"
#include "platform/capi/capi.h"
#include "platform/capi/capi_handles.h"
#include "platform/crypt_errors.h"

namespace keyhold {

using ProvHandle = platform::ProviderHandle;
using KeyHandle = platform::KeyHandle;
using HashHandle = platform::HashHandle;
using StoreHandle = platform::StoreHandle;

// A Windows result (NTE_*, E_FAIL) as the code of a recorded failure, for
// failures that keyhold finds itself rather than a call reports.
constexpr int32_t resultCode(DWORD result) { return static_cast<int32_t>(result); }
// The system's last error as the code of a recorded failure.
int32_t lastErrorCode();
bool lastErrorIsNoMoreItems();

// Acquires `container` of `provider` (PROV_RSA_FULL): created with
// CRYPT_NEWKEYSET, opened with flags 0 when it exists. 0 on success; else
// 2 when the open after NTE_EXISTS failed, 3 when the creation failed for
// another reason (the last error tells why).
int acquireOrCreateContainer(ProvHandle& prov, const std::u16string& container,
                             const std::u16string& provider);

// The default key set of "Microsoft Base Cryptographic Provider v1.0",
// created when missing; 0 when it cannot be had (callers go on without it).
void acquireBaseDefaultKeySet(ProvHandle& prov);

// The current user's system store `name` (CERT_STORE_PROV_SYSTEM_W), opened
// with `prov`; empty with the last error set on failure.
StoreHandle openUserSystemStore(const std::u16string& name, HCRYPTPROV prov);

// The key-provider property of a certificate; nullopt without one.
struct KeyProvInfo {
  std::u16string container;
  std::u16string provider;
  DWORD provType = 0;
  DWORD keySpec = 0;
};
std::optional<KeyProvInfo> certKeyProvInfo(PCCERT_CONTEXT certificate);
// Sets the key-provider property (PROV_RSA_FULL, flags 0, no parameters).
bool setCertKeyProvInfo(PCCERT_CONTEXT certificate, const std::u16string& container,
                        const std::u16string& provider, DWORD keySpec);

// A key blob or signature as CryptoAPI hands it out: size, then data.
// nullopt with the last error set when either call fails.
std::optional<Bytes> exportKeyBlob(HCRYPTKEY key, DWORD blobType);
std::optional<Bytes> signHash(HCRYPTHASH hash, DWORD keySpec);

// The bytes a sign operation signs: `data` decoded from Base64 when
// `base64Input`, else converted to the ANSI code page; nullopt for Base64
// that does not decode to at least one byte.
std::optional<Bytes> bytesToSign(const std::u16string& data, bool base64Input);

}  // namespace keyhold
