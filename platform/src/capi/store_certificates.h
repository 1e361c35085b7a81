// The certificates of a system store folder as the chain checks read them:
// decoded once and kept between calls, each file read again only when it
// changed. Damaged files are left out, as the store itself leaves them out.
#pragma once

#include <string>
#include <vector>

#include "platform/ossl_ptr.h"

namespace capi::internal {

// New references, in store order (SM2 certificates carry the standard signer id).
std::vector<ossl::X509Ptr> StoreFolderCertificates(const std::string& folder);

}  // namespace capi::internal
