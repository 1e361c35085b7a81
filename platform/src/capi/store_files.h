// The on-disk form of a system store: one folder, "<position>.<SHA1>.cer"
// (16 decimal digits, 40 upper-case hex digits, the DER) and
// "<position>.<SHA1>.prop" (the persisted properties) per certificate, and
// ".lock" for the lock that every change holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capi_internal.h"
#include "platform/capi/cert_store.h"

namespace capi::internal {

inline constexpr size_t kMaxCertificateFileBytes = capi::kMaxStoreCertificateBytes;
inline constexpr size_t kMaxPropertiesFileBytes = 4u << 20;

struct DiskEntry {
  uint64_t position = 0;
  std::string sha1Hex;
  std::string stem() const;
};

// Parses "<16 digits>.<40 hex>.cer"; false for any other name.
bool ParseDiskEntryName(const std::string& name, DiskEntry& out);
// The store entries among `names` (other names are skipped), in position order.
std::vector<DiskEntry> SortedDiskEntries(const std::vector<std::string>& names);
// Entries in position order; an absent folder has none.
std::vector<DiskEntry> ListDiskEntries(const std::string& folder);
// The certificate of a "<stem>.cer" file; null when it is unreadable or does
// not hold the certificate whose SHA-1 `sha1Hex` its name gives.
std::shared_ptr<const CertData> ReadDiskCertificate(const std::string& path, const std::string& sha1Hex);
// The properties of a "<stem>.prop" file; empty when it is absent or unreadable.
PropertyMap ReadDiskProperties(const std::string& path);
// Reads one entry; false when its certificate is unreadable or does not match
// its name. Unreadable properties give an empty map.
bool LoadDiskEntry(const std::string& folder, const DiskEntry& entry, std::shared_ptr<const CertData>& data,
                   PropertyMap& properties);
// Writes the properties and then the certificate, each atomically.
bool WriteDiskEntry(const std::string& folder, const DiskEntry& entry, const std::vector<BYTE>& der,
                    const PropertyMap& properties, unsigned mode);
bool WriteDiskProperties(const std::string& folder, const DiskEntry& entry, const PropertyMap& properties,
                         unsigned mode);
bool DiskEntryExists(const std::string& folder, const DiskEntry& entry);
bool RemoveDiskEntry(const std::string& folder, const DiskEntry& entry);
// Creates the store folder (and its parents) when missing; refuses links.
bool EnsureStoreFolder(const std::string& folder, unsigned mode);
bool FolderExists(const std::string& folder);
// Removes every entry, the lock file and the folder.
bool RemoveStoreFolder(const std::string& folder);

}  // namespace capi::internal
