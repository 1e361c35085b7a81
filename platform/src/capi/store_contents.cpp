#include "store_contents.h"

#include <algorithm>
#include <set>

#include "folder_cache.h"

namespace capi::internal {
namespace {

constexpr char kCertificateSuffix[] = ".cer";
constexpr char kPropertiesSuffix[] = ".prop";

// One file of the folder: a certificate (null when damaged) or properties.
struct StoreFile {
  std::shared_ptr<const CertData> certificate;
  PropertyMap properties;
};

StoreFile DecodeStoreFile(const std::string& path) {
  StoreFile out;
  DiskEntry entry;
  if (ParseDiskEntryName(path.substr(path.rfind('/') + 1), entry)) {
    out.certificate = ReadDiskCertificate(path, entry.sha1Hex);
  } else {
    out.properties = ReadDiskProperties(path);
  }
  return out;
}

// Each "<position>.<SHA1>.cer" in position order, followed by its ".prop"
// when there is one.
std::vector<std::string> StoreFiles(std::vector<std::string> names) {
  const std::set<std::string> present(names.begin(), names.end());
  std::vector<std::string> files;
  for (const DiskEntry& entry : SortedDiskEntries(names)) {
    files.push_back(entry.stem() + kCertificateSuffix);
    std::string properties = entry.stem() + kPropertiesSuffix;
    if (present.count(properties)) files.push_back(std::move(properties));
  }
  return files;
}

FolderCache<StoreFile>& Cache() {
  static auto* cache = new FolderCache<StoreFile>(DecodeStoreFile, StoreFiles, {false, ".lock"});
  return *cache;
}

}  // namespace

std::vector<StoredCertificate> StoredCertificates(const std::string& folder) {
  std::vector<StoredCertificate> out;
  const auto snapshot = Cache().Read(folder);
  for (size_t i = 0; i < snapshot->size(); ++i) {
    const auto& file = (*snapshot)[i];
    DiskEntry entry;
    if (!ParseDiskEntryName(file.name, entry)) continue;
    const bool withProperties = i + 1 < snapshot->size() && (*snapshot)[i + 1].name == entry.stem() + kPropertiesSuffix;
    if (!file.objects->certificate) continue;  // a damaged file hides itself only
    out.push_back(StoredCertificate{entry, file.objects->certificate,
                                    withProperties ? (*snapshot)[i + 1].objects->properties : PropertyMap{}});
  }
  return out;
}

}  // namespace capi::internal
