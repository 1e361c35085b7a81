// The record through which an operation turns a listed certificate's
// position ("CertIndex") into an open store, the provider handle used while
// opening it and the certificate's context, and the raw signature check with
// that certificate.
//
// SigningCertContext: listIndex -1 and nothing held until the operation
//   opens it; Release() frees the certificate context, closes the store and
//   releases the provider (each only when held) and is safe to call again;
//   the destructor calls it, so the record is released on every path.
//   digestOid only steers the provider choice of the opening step.
// capi_verify_with_cert: the context's certificate must be there and the
//   signature (Base64 of the big-endian PKCS#1 value) and the data non-empty
//   (kMissingInput); the signature must decode (kBase64Decode); the
//   certificate's chain is checked (mask 15, the failures of cert_info.h);
//   then the signature of the data with the digest of the OID text under the
//   certificate's public key (the failures of capi_verify_raw_rsa).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/capi/capi.h"
#include "platform/capi/capi_handles.h"
#include "toolkit/bytes.h"
#include "toolkit/cert_context_ptr.h"

namespace toolkit {

struct SigningCertContext {
  SigningCertContext() = default;
  ~SigningCertContext() { Release(); }
  SigningCertContext(const SigningCertContext&) = delete;
  SigningCertContext& operator=(const SigningCertContext&) = delete;

  void Release();

  std::int64_t listIndex = -1;
  // Released in reverse order: the certificate, the store, the provider.
  platform::ProviderHandle provider;
  platform::CheckedStoreHandle store;
  CertContextPtr certificate;
  std::string digestOid;  // empty: none
};

void capi_verify_with_cert(const SigningCertContext& context, std::string_view signatureText, ByteView data,
                           std::string_view digestOid);

}  // namespace toolkit
