// Certificates decoded from system store files or handed to the stand-in as
// DER, kept so that opening a store, or making a context of a certificate
// seen before, does not decode it again. A certificate is found by its SHA-1
// (a store file's name gives it) and used only when the bytes are byte for
// byte the DER it was decoded from, so bytes changed in any way are decoded
// again. Kept: at most kMaxCachedCertificates certificates and
// kMaxCachedCertificateBytes of DER, the least recently used going first.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "capi_internal.h"

namespace capi::internal {

inline constexpr size_t kMaxCachedCertificates = 512;
inline constexpr size_t kMaxCachedCertificateBytes = 8u << 20;

// The certificate of a store file's bytes `der` whose name gives the SHA-1
// `sha1Hex` (40 upper-case hex digits); null (with the last error set) when
// the bytes are not exactly one certificate with that SHA-1.
std::shared_ptr<const CertData> DecodeStoreCertificate(const std::string& sha1Hex, std::string_view der);

// The certificate that `der` starts with (bytes after its outer SEQUENCE are
// not part of it), as DecodeCertificate answers it.
std::shared_ptr<const CertData> DecodeKeptCertificate(const BYTE* der, size_t length);

}  // namespace capi::internal
