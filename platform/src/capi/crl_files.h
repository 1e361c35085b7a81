// CRL files of the chain checks: every regular file (PEM, possibly several
// CRLs, or DER) in <local application data>/capi/crl/ and
// <machine-wide data>/capi/crl/, at most 16 MiB each, in name order. Decoded
// CRLs are kept between calls and read again when their file changes.
#pragma once

#include <vector>

#include "platform/ossl_ptr.h"

namespace capi::internal {

// New references to the CRLs of the folders (the user's first, when asked).
std::vector<ossl::X509CrlPtr> LoadCrlFiles(bool includeCurrentUser);

}  // namespace capi::internal
