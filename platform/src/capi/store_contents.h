// What a system store folder holds, as opening the store loads it: each
// certificate with its position and persisted properties, in position order.
// Kept between calls (folder_cache.h): a call that finds the folder and its
// files unchanged reads nothing; files are read again, under the store's
// shared lock, only when the folder or one of them changed. A certificate
// file that does not hold the certificate its name gives is left out; an
// unreadable properties file gives no properties.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "capi_internal.h"
#include "store_files.h"

namespace capi::internal {

struct StoredCertificate {
  DiskEntry entry;
  std::shared_ptr<const CertData> data;
  PropertyMap properties;
};

// The certificates of `folder`; none when it is missing or a link.
std::vector<StoredCertificate> StoredCertificates(const std::string& folder);

}  // namespace capi::internal
