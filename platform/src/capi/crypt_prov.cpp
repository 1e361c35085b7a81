// Providers, contexts and keys of the CryptoAPI stand-in.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "key_internal.h"
#include "platform/code_page.h"
#include "platform/last_error.h"
#include "platform/registry.h"
#include "platform/win_errors.h"

namespace capi::internal {
namespace {

std::mutex& TableLock() {
  static std::mutex lock;
  return lock;
}

template <typename T>
struct Table {
  std::map<ULONG_PTR, std::shared_ptr<T>> items;
  ULONG_PTR next = 0x1000;
  ULONG_PTR Add(std::shared_ptr<T> item) {
    std::lock_guard<std::mutex> guard(TableLock());
    const ULONG_PTR handle = next;
    next += 8;
    items.emplace(handle, std::move(item));
    return handle;
  }
  std::shared_ptr<T> Find(ULONG_PTR handle) {
    std::lock_guard<std::mutex> guard(TableLock());
    auto it = items.find(handle);
    return it == items.end() ? nullptr : it->second;
  }
  bool Remove(ULONG_PTR handle) {
    std::shared_ptr<T> doomed;
    std::lock_guard<std::mutex> guard(TableLock());
    auto it = items.find(handle);
    if (it == items.end()) return false;
    doomed = std::move(it->second);
    items.erase(it);
    return true;
  }
};

Table<ProvImpl>& Provs() {
  static Table<ProvImpl> table;
  return table;
}
Table<KeyImpl>& Keys() {
  static Table<KeyImpl> table;
  return table;
}
Table<HashImpl>& Hashes() {
  static Table<HashImpl> table;
  return table;
}

}  // namespace

HCRYPTPROV AddProv(std::shared_ptr<ProvImpl> prov) { return Provs().Add(std::move(prov)); }
std::shared_ptr<ProvImpl> FindProv(HCRYPTPROV handle) { return Provs().Find(handle); }
bool RemoveProv(HCRYPTPROV handle) { return Provs().Remove(handle); }
HCRYPTKEY AddKey(std::shared_ptr<KeyImpl> key) { return Keys().Add(std::move(key)); }
std::shared_ptr<KeyImpl> FindKey(HCRYPTKEY handle) { return Keys().Find(handle); }
bool RemoveKey(HCRYPTKEY handle) { return Keys().Remove(handle); }
HCRYPTHASH AddHash(std::shared_ptr<HashImpl> hash) { return Hashes().Add(std::move(hash)); }
std::shared_ptr<HashImpl> FindHash(HCRYPTHASH handle) { return Hashes().Find(handle); }
bool RemoveHash(HCRYPTHASH handle) { return Hashes().Remove(handle); }

bool IsRsaProvider(const ProvImpl& prov) { return prov.kind != ProviderKind::Sm2; }

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL ReturnBytes(const BYTE* data, size_t size, BYTE* out, DWORD* outSize) {
  if (outSize == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (size > 0xFFFFFFFFu) return Fail(NTE_BAD_LEN);
  const DWORD available = *outSize;
  *outSize = static_cast<DWORD>(size);
  if (out == nullptr) return TRUE;
  if (available < size) return Fail(ERROR_MORE_DATA);
  if (size > 0) std::memcpy(out, data, size);
  return TRUE;
}

ossl::EvpPkeyPtr GenerateRsa(unsigned bits) {
  ossl::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), static_cast<int>(bits)) <= 0 ||
      EVP_PKEY_keygen(ctx.get(), &key) <= 0) {
    return nullptr;
  }
  return ossl::EvpPkeyPtr(key);
}

ossl::EvpPkeyPtr GenerateSm2() {
  ossl::EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
  EVP_PKEY* key = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_keygen(ctx.get(), &key) <= 0) return nullptr;
  return ossl::EvpPkeyPtr(key);
}

bool IsSm2Key(const EVP_PKEY* pkey) {
  if (EVP_PKEY_is_a(pkey, "SM2")) return true;
  if (!EVP_PKEY_is_a(pkey, "EC")) return false;
  char group[64] = {};
  size_t length = 0;
  return EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) == 1 &&
         std::strcmp(group, "SM2") == 0;
}

bool BnToLittleEndian(const BIGNUM* bn, BYTE* out, size_t width) {
  return BN_bn2lebinpad(bn, out, static_cast<int>(width)) == static_cast<int>(width);
}

ossl::BnPtr BnFromLittleEndian(const BYTE* in, size_t width) {
  return ossl::BnPtr(BN_lebin2bn(in, static_cast<int>(width), nullptr));
}

}  // namespace capi::internal

using namespace capi::internal;

namespace {

struct ProviderEntry {
  ProviderKind kind;
  std::u16string name;
  DWORD type;
};

// The RSA providers, whose names are fixed; the SM2 one follows them, named
// by the machine's settings.
std::vector<ProviderEntry> RsaProviders() {
  return {{ProviderKind::RsaBase, MS_DEF_PROV_W, PROV_RSA_FULL},
          {ProviderKind::RsaEnhanced, MS_ENHANCED_PROV_W, PROV_RSA_FULL},
          {ProviderKind::RsaAes, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES}};
}

std::vector<ProviderEntry> ListedProviders() {
  std::vector<ProviderEntry> providers = RsaProviders();
  providers.push_back({ProviderKind::Sm2, capi::Sm2ProviderName(), PROV_RSA_FULL});
  return providers;
}

bool SameNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string DefaultContainerName() {
  const char* user = std::getenv("USER");
  std::string name = user != nullptr && *user != '\0' ? user : "Default";
  return IsValidContainerName(name) ? name : "Default";
}

// Default RSA key size per provider, as Windows has it.
unsigned DefaultRsaBits(ProviderKind kind) { return kind == ProviderKind::RsaBase ? 512 : 1024; }

}  // namespace

namespace capi {

std::u16string Sm2ProviderName() {
  auto configured = platform::Registry::GetString(platform::RegistryHive::LocalMachine, "Software\\Corvane\\Sm2Csp",
                                                  "ProviderName");
  std::u16string name;
  if (configured && !configured->empty() && platform::MultiByteToUtf16(CP_UTF8, *configured, name)) return name;
  return u"SM2 Soft CSP";
}

bool StorePrivateKey(std::u16string_view provider, std::u16string_view container, DWORD keySpec, EVP_PKEY* key,
                     bool exportable) {
  if (key == nullptr || (keySpec != AT_SIGNATURE && keySpec != AT_KEYEXCHANGE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::u16string providerName(provider);
  const std::u16string containerName(container);
  HCRYPTPROV handle = 0;
  if (!CryptAcquireContextW(&handle, containerName.c_str(), providerName.c_str(), PROV_RSA_FULL, CRYPT_NEWKEYSET) &&
      (GetLastError() != NTE_EXISTS ||
       !CryptAcquireContextW(&handle, containerName.c_str(), providerName.c_str(), PROV_RSA_FULL, 0))) {
    return false;
  }
  auto prov = FindProv(handle);
  CryptReleaseContext(handle, 0);
  if (!prov) return Fail(NTE_BAD_UID);
  const bool sm2 = IsSm2Key(key);
  if (sm2 != (prov->kind == ProviderKind::Sm2) || (!sm2 && !EVP_PKEY_is_a(key, "RSA"))) return Fail(NTE_BAD_ALGID);
  KeyImpl impl;
  impl.prov = prov;
  impl.keySpec = keySpec;
  impl.flags = exportable ? CRYPT_EXPORTABLE : 0;
  if (sm2) {
    impl.algId = keySpec == AT_SIGNATURE ? CALG_CFCA_SM2_SIGN : CALG_CFCA_SM2_KEYX;
  } else {
    impl.algId = keySpec == AT_SIGNATURE ? CALG_RSA_SIGN : CALG_RSA_KEYX;
  }
  EVP_PKEY_up_ref(key);
  impl.pkey.reset(key);
  impl.hasPrivate = true;
  if (!StoreKey(*prov, impl)) return Fail(NTE_FAIL);
  return true;
}

}  // namespace capi

extern "C" {

BOOL CryptEnumProvidersW(DWORD dwIndex, DWORD* pdwReserved, DWORD dwFlags, DWORD* pdwProvType, LPWSTR szProvName,
                         DWORD* pcbProvName) {
  if (pdwReserved != nullptr || dwFlags != 0) return Fail(NTE_BAD_FLAGS);
  if (pcbProvName == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const auto providers = ListedProviders();
  if (dwIndex >= providers.size()) return Fail(ERROR_NO_MORE_ITEMS);
  const ProviderEntry& entry = providers[dwIndex];
  if (pdwProvType != nullptr) *pdwProvType = entry.type;
  const size_t bytes = (entry.name.size() + 1) * sizeof(char16_t);
  return ReturnBytes(reinterpret_cast<const BYTE*>(entry.name.c_str()), bytes, reinterpret_cast<BYTE*>(szProvName),
                     pcbProvName);
}

BOOL CryptAcquireContextW(HCRYPTPROV* phProv, LPCWSTR szContainer, LPCWSTR szProvider, DWORD dwProvType,
                          DWORD dwFlags) {
  if (phProv == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *phProv = 0;
  constexpr DWORD kKnown = CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET | CRYPT_MACHINE_KEYSET |
                           CRYPT_SILENT;
  if ((dwFlags & ~kKnown) != 0) return Fail(NTE_BAD_FLAGS);
  if ((dwFlags & CRYPT_MACHINE_KEYSET) != 0) return Fail(NTE_BAD_FLAGS);  // user containers only
  const DWORD mode = dwFlags & (CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET);
  if (mode != 0 && mode != CRYPT_VERIFYCONTEXT && mode != CRYPT_NEWKEYSET && mode != CRYPT_DELETEKEYSET) {
    return Fail(NTE_BAD_FLAGS);
  }

  auto prov = std::make_shared<ProvImpl>();
  std::u16string providerName = szProvider != nullptr && *szProvider != 0 ? std::u16string(szProvider) : u"";
  if (providerName.empty()) {
    if (dwProvType == PROV_RSA_AES) {
      providerName = MS_ENH_RSA_AES_PROV_W;
    } else if (dwProvType == PROV_RSA_FULL) {
      providerName = MS_DEF_PROV_W;
    } else {
      return Fail(NTE_PROV_TYPE_NOT_DEF);
    }
  }
  // The fixed names come first, as in the list: the settings are read only
  // for a name that is none of them.
  bool found = false;
  for (const auto& entry : RsaProviders()) {
    if (SameNoCase(entry.name, providerName)) {
      prov->kind = entry.kind;
      prov->name = entry.name;
      found = true;
      break;
    }
  }
  if (!found) {
    if (std::u16string sm2 = capi::Sm2ProviderName(); SameNoCase(sm2, providerName)) {
      prov->kind = ProviderKind::Sm2;
      prov->name = sm2;
      found = true;
    }
  }
  if (!found && SameNoCase(providerName, MS_ENH_RSA_AES_PROV_XP_W)) {
    prov->kind = ProviderKind::RsaAes;
    prov->name = MS_ENH_RSA_AES_PROV_XP_W;
    found = true;
  }
  if (!found) return Fail(NTE_KEYSET_NOT_DEF);
  // The AES provider takes both RSA types; the others PROV_RSA_FULL only.
  const bool typeOk = dwProvType == PROV_RSA_FULL || (prov->kind == ProviderKind::RsaAes && dwProvType == PROV_RSA_AES);
  if (!typeOk) return Fail(NTE_PROV_TYPE_NO_MATCH);
  prov->type = dwProvType;

  std::string container;
  if (szContainer != nullptr && *szContainer != 0) {
    if (!platform::Utf16ToMultiByte(CP_UTF8, szContainer, container) || !IsValidContainerName(container)) {
      return Fail(NTE_BAD_KEYSET_PARAM);
    }
  }

  if (mode == CRYPT_VERIFYCONTEXT) {
    if (!container.empty()) {
      // The CFCA CSP opens the named container; the Microsoft ones take no name.
      if (prov->kind != ProviderKind::Sm2) return Fail(NTE_BAD_FLAGS);
      if (!ContainerExists(*prov, container)) return Fail(NTE_BAD_KEYSET);
      prov->container = container;
    } else {
      prov->verifyContext = true;
    }
    *phProv = AddProv(std::move(prov));
    return TRUE;
  }

  if (container.empty()) container = DefaultContainerName();
  if (mode == CRYPT_DELETEKEYSET) {
    if (!ContainerExists(*prov, container)) return Fail(NTE_BAD_KEYSET);
    if (!DeleteContainer(*prov, container)) return Fail(NTE_FAIL);
    return TRUE;
  }
  if (mode == CRYPT_NEWKEYSET) {
    if (ContainerExists(*prov, container)) return Fail(NTE_EXISTS);
    if (!CreateContainer(*prov, container)) return Fail(NTE_FAIL);
  } else if (!ContainerExists(*prov, container)) {
    return Fail(NTE_BAD_KEYSET);
  }
  prov->container = container;
  *phProv = AddProv(std::move(prov));
  return TRUE;
}

BOOL CryptAcquireContextA(HCRYPTPROV* phProv, LPCSTR szContainer, LPCSTR szProvider, DWORD dwProvType,
                          DWORD dwFlags) {
  std::u16string container;
  std::u16string provider;
  if (szContainer != nullptr && !platform::MultiByteToUtf16(CP_ACP, szContainer, container)) {
    return Fail(NTE_BAD_KEYSET_PARAM);
  }
  if (szProvider != nullptr && !platform::MultiByteToUtf16(CP_ACP, szProvider, provider)) {
    return Fail(NTE_KEYSET_NOT_DEF);
  }
  return CryptAcquireContextW(phProv, szContainer != nullptr ? container.c_str() : nullptr,
                              szProvider != nullptr ? provider.c_str() : nullptr, dwProvType, dwFlags);
}

BOOL CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags) {
  if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
  if (!RemoveProv(hProv)) return Fail(NTE_BAD_UID);
  return TRUE;
}

BOOL CryptGenKey(HCRYPTPROV hProv, ALG_ID Algid, DWORD dwFlags, HCRYPTKEY* phKey) {
  auto prov = FindProv(hProv);
  if (!prov) return Fail(NTE_BAD_UID);
  if (phKey == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  auto key = std::make_shared<KeyImpl>();
  key->prov = prov;
  key->flags = dwFlags & (CRYPT_EXPORTABLE | CRYPT_USER_PROTECTED | CRYPT_FORCE_KEY_PROTECTION_HIGH);
  if (prov->kind == ProviderKind::Sm2) {
    if (Algid != CALG_CFCA_SM2_SIGN && Algid != CALG_CFCA_SM2_KEYX) return Fail(NTE_BAD_ALGID);
    key->keySpec = Algid == CALG_CFCA_SM2_SIGN ? AT_SIGNATURE : AT_KEYEXCHANGE;
    key->algId = Algid;
    key->pkey = GenerateSm2();
  } else {
    if (Algid == AT_SIGNATURE || Algid == CALG_RSA_SIGN) {
      key->keySpec = AT_SIGNATURE;
      key->algId = CALG_RSA_SIGN;
    } else if (Algid == AT_KEYEXCHANGE || Algid == CALG_RSA_KEYX) {
      key->keySpec = AT_KEYEXCHANGE;
      key->algId = CALG_RSA_KEYX;
    } else {
      return Fail(NTE_BAD_ALGID);
    }
    unsigned bits = dwFlags >> 16;
    if (bits == 0) bits = DefaultRsaBits(prov->kind);
    if (bits < 384 || bits > 16384 || bits % 8 != 0) return Fail(NTE_BAD_FLAGS);
    key->pkey = GenerateRsa(bits);
  }
  if (!key->pkey) return Fail(NTE_FAIL);
  key->hasPrivate = true;
  // A verification context's keys live as long as their handle.
  if (!prov->verifyContext && !StoreKey(*prov, *key)) return Fail(NTE_FAIL);
  *phKey = AddKey(std::move(key));
  return TRUE;
}

BOOL CryptGetUserKey(HCRYPTPROV hProv, DWORD dwKeySpec, HCRYPTKEY* phUserKey) {
  auto prov = FindProv(hProv);
  if (!prov) return Fail(NTE_BAD_UID);
  if (phUserKey == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (dwKeySpec != AT_SIGNATURE && dwKeySpec != AT_KEYEXCHANGE) return Fail(NTE_BAD_KEY);
  auto key = LoadKey(prov, dwKeySpec);
  if (!key) return Fail(NTE_NO_KEY);
  *phUserKey = AddKey(std::move(key));
  return TRUE;
}

BOOL CryptDestroyKey(HCRYPTKEY hKey) {
  if (!RemoveKey(hKey)) return Fail(NTE_BAD_KEY);
  return TRUE;
}

}  // extern "C"
