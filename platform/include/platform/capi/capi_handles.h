// Owners of the CryptoAPI stand-in's handles, each released by its own
// function when it goes (see platform/scoped_handle.h): provider contexts
// (CryptReleaseContext, flags 0), keys, hashes, stores (CertCloseStore with
// flags 0, or with CERT_CLOSE_STORE_CHECK_FLAG for CheckedStoreHandle),
// certificate contexts (CertFreeCertificateContext) and chain contexts
// (CertFreeCertificateChain). The releases' results are ignored unless taken
// through close().
//
// NextCertificate walks a store with an owned context: the context held is
// handed back to the enumeration, which frees it, and the next one is held.
#pragma once

#include "platform/capi/capi_types.h"
#include "platform/capi/cert_chain.h"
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
using CertChainPtr = ScopedHandle<PCCERT_CHAIN_CONTEXT, ReleasedBy<CertFreeCertificateChain>>;

// Steps `cert` to the next certificate of `store` (the first when it holds
// none); false at the end, with `cert` empty and the enumeration's last
// error (CRYPT_E_NOT_FOUND) set.
inline bool NextCertificate(HCERTSTORE store, CertContextPtr& cert) {
  cert.reset(CertEnumCertificatesInStore(store, cert.release()));
  return static_cast<bool>(cert);
}

}  // namespace platform
