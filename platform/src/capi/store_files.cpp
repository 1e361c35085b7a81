#include "store_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "decoded_cert_cache.h"
#include "platform/atomic_file.h"

namespace capi::internal {
namespace {

bool IsDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsUpperHex(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

}  // namespace

// "<16 digits>.<40 hex>.cer"
bool ParseDiskEntryName(const std::string& name, DiskEntry& out) {
  if (name.size() != 16 + 1 + 40 + 4 || name[16] != '.' || name.compare(57, 4, ".cer") != 0) return false;
  std::string digits = name.substr(0, 16);
  std::string hex = name.substr(17, 40);
  if (!IsDigits(digits) || !IsUpperHex(hex)) return false;
  out.position = std::stoull(digits);
  out.sha1Hex = hex;
  return true;
}

std::vector<DiskEntry> SortedDiskEntries(const std::vector<std::string>& names) {
  std::vector<DiskEntry> entries;
  for (const std::string& name : names) {
    DiskEntry entry;
    if (ParseDiskEntryName(name, entry)) entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const DiskEntry& a, const DiskEntry& b) {
    return a.position != b.position ? a.position < b.position : a.sha1Hex < b.sha1Hex;
  });
  return entries;
}

std::string DiskEntry::stem() const {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%016llu", static_cast<unsigned long long>(position));
  return std::string(digits) + "." + sha1Hex;
}

std::vector<DiskEntry> ListDiskEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return {};
  while (dirent* item = readdir(dir)) names.emplace_back(item->d_name);
  closedir(dir);
  return SortedDiskEntries(names);
}

std::shared_ptr<const CertData> ReadDiskCertificate(const std::string& path, const std::string& sha1Hex) {
  std::string der;
  if (!platform::ReadWholeFile(path, der, kMaxCertificateFileBytes)) return nullptr;
  return DecodeStoreCertificate(sha1Hex, der);
}

PropertyMap ReadDiskProperties(const std::string& path) {
  PropertyMap properties;
  std::string bytes;
  if (platform::ReadWholeFile(path, bytes, kMaxPropertiesFileBytes) && !ParseProperties(bytes, properties))
    properties.clear();
  return properties;
}

bool LoadDiskEntry(const std::string& folder, const DiskEntry& entry, std::shared_ptr<const CertData>& data,
                   PropertyMap& properties) {
  auto decoded = ReadDiskCertificate(folder + "/" + entry.stem() + ".cer", entry.sha1Hex);
  if (!decoded) return false;
  data = std::move(decoded);
  properties = ReadDiskProperties(folder + "/" + entry.stem() + ".prop");
  return true;
}

bool WriteDiskProperties(const std::string& folder, const DiskEntry& entry, const PropertyMap& properties,
                         unsigned mode) {
  return platform::WriteFileAtomically(folder + "/" + entry.stem() + ".prop", SerializeProperties(properties), mode);
}

bool WriteDiskEntry(const std::string& folder, const DiskEntry& entry, const std::vector<BYTE>& der,
                    const PropertyMap& properties, unsigned mode) {
  if (!WriteDiskProperties(folder, entry, properties, mode)) return false;
  std::string_view bytes(reinterpret_cast<const char*>(der.data()), der.size());
  if (platform::WriteFileAtomically(folder + "/" + entry.stem() + ".cer", bytes, mode)) return true;
  unlink((folder + "/" + entry.stem() + ".prop").c_str());
  return false;
}

bool DiskEntryExists(const std::string& folder, const DiskEntry& entry) {
  struct stat st {};
  return lstat((folder + "/" + entry.stem() + ".cer").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool RemoveDiskEntry(const std::string& folder, const DiskEntry& entry) {
  std::string base = folder + "/" + entry.stem();
  if (unlink((base + ".cer").c_str()) != 0 && errno != ENOENT) return false;
  unlink((base + ".prop").c_str());
  return true;
}

bool FolderExists(const std::string& folder) {
  struct stat st {};
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EnsureStoreFolder(const std::string& folder, unsigned mode) {
  if (folder.empty() || folder[0] != '/') return false;
  size_t pos = 1;
  while (pos <= folder.size()) {
    size_t next = folder.find('/', pos);
    if (next == std::string::npos) next = folder.size();
    if (next > pos) {
      std::string partial = folder.substr(0, next);
      if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    pos = next + 1;
  }
  return FolderExists(folder);
}

bool RemoveStoreFolder(const std::string& folder) {
  for (const DiskEntry& entry : ListDiskEntries(folder)) RemoveDiskEntry(folder, entry);
  unlink((folder + "/.lock").c_str());
  return rmdir(folder.c_str()) == 0 || errno == ENOENT;
}

}  // namespace capi::internal
