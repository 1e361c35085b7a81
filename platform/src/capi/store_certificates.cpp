#include "store_certificates.h"

#include <openssl/err.h>

#include "capi_internal.h"
#include "folder_cache.h"
#include "platform/atomic_file.h"
#include "platform/hex_text.h"
#include "sm2_id.h"
#include "store_files.h"

namespace capi::internal {
namespace {

using CertList = std::vector<ossl::X509Ptr>;

// "<stem>.cer" names the SHA-1 of its DER; a file that does not match is damaged.
CertList DecodeStoreFile(const std::string& path) {
  CertList out;
  std::string der;
  if (!platform::ReadWholeFile(path, der, kMaxCertificateFileBytes)) return out;
  const auto* start = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* p = start;
  ossl::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  ERR_clear_error();
  size_t slash = path.rfind('/');
  std::string name = path.substr(slash + 1);
  if (!cert || p != start + der.size() || name.size() < 57 ||
      name.compare(17, 40, platform::HexText(Sha1(start, der.size()), platform::HexCase::kUpper)) != 0) {
    return out;
  }
  UseSm2SignerId(cert.get());
  out.push_back(std::move(cert));
  return out;
}

// "<position>.<SHA1>.cer" in position order.
std::vector<std::string> CertificateFiles(std::vector<std::string> names) {
  std::vector<std::string> files;
  for (const DiskEntry& entry : SortedDiskEntries(names)) files.push_back(entry.stem() + ".cer");
  return files;
}

FolderCache<CertList>& Cache() {
  static auto* cache = new FolderCache<CertList>(DecodeStoreFile, CertificateFiles);
  return *cache;
}

}  // namespace

std::vector<ossl::X509Ptr> StoreFolderCertificates(const std::string& folder) {
  std::vector<ossl::X509Ptr> out;
  for (const auto& file : *Cache().Read(folder)) {
    for (const ossl::X509Ptr& cert : *file.objects) {
      X509_up_ref(cert.get());
      out.emplace_back(cert.get());
    }
  }
  return out;
}

}  // namespace capi::internal
