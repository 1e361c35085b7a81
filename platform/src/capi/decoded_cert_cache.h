// Certificates decoded from system store files, kept so that opening a store
// does not decode every certificate of it again. A certificate is found by the
// SHA-1 its file's name gives and used only when the bytes just read are
// byte for byte the DER it was decoded from, so a file changed in any way is
// decoded again. Kept: at most kMaxCachedCertificates certificates and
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

}  // namespace capi::internal
