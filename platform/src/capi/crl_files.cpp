#include "crl_files.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <string>

#include "folder_cache.h"
#include "platform/atomic_file.h"
#include "platform/known_folders.h"

namespace capi::internal {
namespace {

constexpr size_t kMaxCrlFileBytes = 16u << 20;

using CrlList = std::vector<ossl::X509CrlPtr>;

CrlList DecodeCrlFile(const std::string& path) {
  CrlList out;
  std::string bytes;
  if (!platform::ReadWholeFile(path, bytes, kMaxCrlFileBytes)) return out;
  if (bytes.find("-----BEGIN X509 CRL-----") != std::string::npos) {
    ossl::BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    while (bio) {
      X509_CRL* crl = PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr);
      if (crl == nullptr) break;
      out.emplace_back(crl);
    }
  } else {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(bytes.size()));
    if (crl) out.emplace_back(crl);
  }
  ERR_clear_error();
  return out;
}

std::vector<std::string> SortedNames(std::vector<std::string> names) {
  names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return n[0] == '.'; }),
              names.end());
  std::sort(names.begin(), names.end());
  return names;
}

// CRL files may be replaced in place (copied over): each file's own times tell.
FolderCache<CrlList>& Cache() {
  static auto* cache = new FolderCache<CrlList>(DecodeCrlFile, SortedNames);
  return *cache;
}

void LoadFolder(const std::string& folder, std::vector<ossl::X509CrlPtr>& out) {
  for (const auto& file : *Cache().Read(folder)) {
    for (const ossl::X509CrlPtr& crl : *file.objects) {
      X509_CRL_up_ref(crl.get());
      out.emplace_back(crl.get());
    }
  }
}

}  // namespace

std::vector<ossl::X509CrlPtr> LoadCrlFiles(bool includeCurrentUser) {
  std::vector<ossl::X509CrlPtr> crls;
  if (includeCurrentUser) {
    std::string local = platform::LocalAppDataDir();
    if (!local.empty()) LoadFolder(local + "/capi/crl", crls);
  }
  std::string machine = platform::MachineDataDir();
  if (!machine.empty()) LoadFolder(machine + "/capi/crl", crls);
  return crls;
}

}  // namespace capi::internal
