// Owners of the CryptoAPI stand-in's handles, each released by its own
// function when it goes (see platform/scoped_handle.h): provider contexts
// (CryptReleaseContext, flags 0), keys, hashes, stores (CertCloseStore with
// flags 0, or with CERT_CLOSE_STORE_CHECK_FLAG for CheckedStoreHandle) and
// certificate contexts (CertFreeCertificateContext). The releases' results
// are ignored unless taken through close().
#pragma once

#include "platform/capi/capi_types.h"
#include "platform/capi/cert_context.h"
#include "platform/capi/cert_store.h"
#include "platform/capi/crypt_prov.h"
#include "platform/scoped_handle.h"

namespace platform {

inline BOOL ReleaseProviderContext(HCRYPTPROV provider) { return CryptReleaseContext(provider, 0); }
inline BOOL CloseStore(HCERTSTORE store) { return CertCloseStore(store, 0); }
inline BOOL CloseStoreChecked(HCERTSTORE store) { return CertCloseStore(store, CERT_CLOSE_STORE_CHECK_FLAG); }

using ProviderHandle = ScopedHandle<HCRYPTPROV, ReleasedBy<ReleaseProviderContext>>;
using KeyHandle = ScopedHandle<HCRYPTKEY, ReleasedBy<CryptDestroyKey>>;
using HashHandle = ScopedHandle<HCRYPTHASH, ReleasedBy<CryptDestroyHash>>;
using StoreHandle = ScopedHandle<HCERTSTORE, ReleasedBy<CloseStore>>;
using CheckedStoreHandle = ScopedHandle<HCERTSTORE, ReleasedBy<CloseStoreChecked>>;
using CertContextPtr = ScopedHandle<PCCERT_CONTEXT, ReleasedBy<CertFreeCertificateContext>>;

}  // namespace platform
