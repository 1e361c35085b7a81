// Key containers on disk: <local application data>/capi/keys/<rsa|sm2>/<name>/
// with one file per key ("signature.key", "exchange.key"): the magic "CVK1",
// flags and algorithm (little-endian 32-bit each), then the PKCS#8 DER.
#include <fcntl.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "decoded_key_cache.h"
#include "key_internal.h"
#include "platform/atomic_file.h"
#include "platform/known_folders.h"
#include "platform/little_endian.h"
#include "platform/win_errors.h"

namespace capi::internal {
namespace {

constexpr char kMagic[4] = {'C', 'V', 'K', '1'};
constexpr size_t kHeader = 12;

std::string KeysRoot(const ProvImpl& prov) {
  return platform::LocalAppDataDir() + "/capi/keys/" + (prov.kind == ProviderKind::Sm2 ? "sm2" : "rsa");
}

std::string KeyFile(const ProvImpl& prov, DWORD keySpec) {
  return ContainerFolder(prov, prov.container) + (keySpec == AT_SIGNATURE ? "/signature.key" : "/exchange.key");
}

}  // namespace

bool IsValidContainerName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name == ".") return false;
  if (name.find("..") != std::string::npos) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}

std::string ContainerFolder(const ProvImpl& prov, const std::string& name) { return KeysRoot(prov) + "/" + name; }

bool ContainerExists(const ProvImpl& prov, const std::string& name) {
  struct stat st{};
  return lstat(ContainerFolder(prov, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateContainer(const ProvImpl& prov, const std::string& name) {
  const std::string base = platform::LocalAppDataDir();
  return platform::EnsurePrivateDir(base + "/capi") && platform::EnsurePrivateDir(base + "/capi/keys") &&
         platform::EnsurePrivateDir(KeysRoot(prov)) && platform::EnsurePrivateDir(ContainerFolder(prov, name));
}

bool DeleteContainer(const ProvImpl& prov, const std::string& name) {
  std::error_code ec;
  ForgetCachedKeys(ContainerFolder(prov, name));
  std::filesystem::remove_all(ContainerFolder(prov, name), ec);
  return !ec;
}

bool StoreKey(const ProvImpl& prov, const KeyImpl& key) {
  ossl::Pkcs8PrivKeyInfoPtr p8(EVP_PKEY2PKCS8(key.pkey.get()));
  if (!p8) return false;
  unsigned char* p8der = nullptr;
  const int p8len = i2d_PKCS8_PRIV_KEY_INFO(p8.get(), &p8der);
  if (p8len <= 0) return false;
  ossl::OpensslBytesPtr p8owned(p8der);
  std::string file(kMagic, sizeof kMagic);
  platform::AppendLe32(file, key.flags);
  platform::AppendLe32(file, key.algId);
  file.append(reinterpret_cast<const char*>(p8der), static_cast<size_t>(p8len));
  const bool ok = platform::WriteFileAtomically(KeyFile(prov, key.keySpec), file, 0600);
  OPENSSL_cleanse(file.data(), file.size());
  OPENSSL_cleanse(p8der, static_cast<size_t>(p8len));
  return ok;
}

namespace {

// A container file's bytes: the header, then the PKCS#8 of the key.
std::shared_ptr<const DecodedKeyFile> DecodeKeyFile(std::string_view bytes) {
  auto decoded = std::make_shared<DecodedKeyFile>();
  size_t at = sizeof kMagic;
  if (!platform::TakeLe32(bytes, at, decoded->flags) || !platform::TakeLe32(bytes, at, decoded->algorithm))
    return decoded;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + kHeader;
  ossl::Pkcs8PrivKeyInfoPtr p8(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(bytes.size() - kHeader)));
  if (p8) decoded->key.reset(EVP_PKCS82PKEY(p8.get()));
  return decoded;
}

// The decoded key file at `path`; null when it is absent, not a key file or
// its key does not decode.
std::shared_ptr<const DecodedKeyFile> ReadKeyFile(const std::string& path) {
  FileIdentity identity;
  if (!IdentifyEntry(AT_FDCWD, path.c_str(), false, identity)) return nullptr;
  if (auto kept = KeptKeyFile(path, identity)) return kept;
  std::string file;
  if (!platform::ReadWholeFile(path, file, 1u << 20)) return nullptr;
  std::shared_ptr<const DecodedKeyFile> decoded;
  if (file.size() > kHeader && std::memcmp(file.data(), kMagic, sizeof kMagic) == 0)
    decoded = CachedKeyFile(path, identity, file, DecodeKeyFile);
  OPENSSL_cleanse(file.data(), file.size());
  return decoded;
}

}  // namespace

std::shared_ptr<KeyImpl> LoadKey(const std::shared_ptr<ProvImpl>& prov, DWORD keySpec) {
  if (prov->container.empty()) return nullptr;
  const std::string path = KeyFile(*prov, keySpec);
  std::shared_ptr<const DecodedKeyFile> decoded = ReadKeyFile(path);
  if (!decoded) {
    ForgetCachedKeys(path);  // a removed or damaged key leaves nothing behind in memory either
    return nullptr;
  }
  if (EVP_PKEY_up_ref(decoded->key.get()) != 1) return nullptr;
  auto key = std::make_shared<KeyImpl>();
  key->prov = prov;
  key->keySpec = keySpec;
  key->flags = decoded->flags;
  key->algId = decoded->algorithm;
  key->pkey.reset(decoded->key.get());
  key->hasPrivate = true;
  return key;
}

}  // namespace capi::internal
