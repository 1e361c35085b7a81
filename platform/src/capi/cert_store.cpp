// Memory and system certificate stores.
#include "platform/capi/cert_store.h"

#include <algorithm>
#include <cstring>

#include "capi_internal.h"
#include "platform/atomic_file.h"
#include "platform/capi/capi_handles.h"
#include "platform/capi/cert_name.h"
#include "platform/code_page.h"
#include "platform/hex_text.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"
#include "store_contents.h"
#include "store_files.h"

namespace capi::internal {
namespace {

constexpr DWORD kConsentRefused = 0x800704C7u;  // the user declined (cancelled)
constexpr DWORD kPendingClose = 0x8009200Fu;    // CRYPT_E_PENDING_CLOSE
constexpr const char16_t* kWellKnownStores[] = {u"MY",         u"ROOT",          u"CA",
                                               u"TRUST",      u"DISALLOWED",    u"ADDRESSBOOK",
                                               u"TRUSTEDPEOPLE", u"TRUSTEDPUBLISHER", u"AUTHROOT"};

template <typename T>
T Fail(DWORD error, T value) {
  SetLastError(error);
  return value;
}

char16_t UpperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

bool IsWellKnown(std::u16string_view name) {
  for (const char16_t* known : kWellKnownStores) {
    if (EqualsNoCase(name, known)) return true;
  }
  return false;
}

unsigned FileMode(const StoreImpl& store) { return store.location == CERT_SYSTEM_STORE_LOCAL_MACHINE ? 0644 : 0600; }
unsigned FolderMode(const StoreImpl& store) {
  return store.location == CERT_SYSTEM_STORE_LOCAL_MACHINE ? 0755 : 0700;
}

DiskEntry EntryOf(const CertImpl& cert) {
  return DiskEntry{cert.position, platform::HexText(cert.data->sha1, platform::HexCase::kUpper)};
}

// Puts a context into the store's list in position order (the store owns it).
void Insert(StoreImpl* store, CertImpl* cert) {
  cert->store = store;
  cert->context.hCertStore = store;
  auto at = std::upper_bound(store->certs.begin(), store->certs.end(), cert,
                             [](const CertImpl* a, const CertImpl* b) { return a->position < b->position; });
  store->certs.insert(at, cert);
}

// Takes a context out of its store's list; it lives on while referenced.
void Detach(CertImpl* cert) {
  StoreImpl* store = cert->store;
  if (store == nullptr) return;
  store->certs.erase(std::remove(store->certs.begin(), store->certs.end(), cert), store->certs.end());
  cert->store = nullptr;
  cert->context.hCertStore = nullptr;
  if (cert->refs <= 0) {
    cert->refs = 1;
    ReleaseCert(cert);
  }
}

CertImpl* FindInList(StoreImpl* store, uint64_t position, const std::string& sha1) {
  for (CertImpl* cert : store->certs) {
    if (cert->position == position && cert->data->sha1 == sha1) return cert;
  }
  return nullptr;
}

void LoadSystemStore(StoreImpl* store) {
  for (StoredCertificate& stored : StoredCertificates(store->folder)) {
    CertImpl* cert = NewCert(std::move(stored.data));
    cert->refs = 0;
    cert->properties = std::move(stored.properties);
    cert->position = stored.entry.position;
    Insert(store, cert);
  }
}

// What is known of a certificate already present in the store.
struct Existing {
  bool found = false;
  uint64_t position = 0;
  PropertyMap properties;
  FILETIME notBefore{};
  CertImpl* inMemory = nullptr;
};

Existing FindExisting(StoreImpl* store, const std::string& sha1, const std::vector<DiskEntry>& disk) {
  Existing existing;
  if (!store->system) {
    for (CertImpl* cert : store->certs) {
      if (cert->data->sha1 != sha1) continue;
      existing = Existing{true, cert->position, cert->properties, cert->data->info.NotBefore, cert};
      return existing;
    }
    return existing;
  }
  std::string hex = platform::HexText(sha1, platform::HexCase::kUpper);
  for (const DiskEntry& entry : disk) {
    if (entry.sha1Hex != hex) continue;
    std::shared_ptr<const CertData> data;
    PropertyMap properties;
    if (!LoadDiskEntry(store->folder, entry, data, properties)) continue;
    existing.found = true;
    existing.position = entry.position;
    existing.properties = std::move(properties);
    existing.notBefore = data->info.NotBefore;
    existing.inMemory = FindInList(store, entry.position, sha1);
    if (existing.inMemory == nullptr) {
      CertImpl* cert = NewCert(std::move(data));
      cert->refs = 0;
      cert->properties = existing.properties;
      cert->position = entry.position;
      Insert(store, cert);
      existing.inMemory = cert;
    }
    return existing;
  }
  return existing;
}

BOOL AddToStore(StoreImpl* store, std::shared_ptr<const CertData> data, const PropertyMap& newProperties,
                DWORD disposition, PCCERT_CONTEXT* out) {
  if (out) *out = nullptr;
  if (disposition < CERT_STORE_ADD_NEW || disposition > CERT_STORE_ADD_NEWER_INHERIT_PROPERTIES)
    return Fail(E_INVALIDARG, FALSE);
  if (store->readOnly) return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (store->needsRootConsent && !capi::RootStoreConsentGiven()) return Fail(kConsentRefused, FALSE);

  std::unique_ptr<platform::FileLock> lock;
  std::vector<DiskEntry> disk;
  // What is written must be read back: one limit for both directions.
  if (store->system && data->der.size() > kMaxCertificateFileBytes) return Fail(ERROR_FILE_TOO_LARGE, FALSE);
  if (store->system) {
    if (!EnsureStoreFolder(store->folder, FolderMode(*store))) return Fail(ERROR_ACCESS_DENIED, FALSE);
    lock = std::make_unique<platform::FileLock>(store->folder + "/.lock", true);
    if (!lock->locked()) return Fail(ERROR_ACCESS_DENIED, FALSE);
    disk = ListDiskEntries(store->folder);
  }
  Existing existing;
  if (disposition != CERT_STORE_ADD_ALWAYS) existing = FindExisting(store, data->sha1, disk);

  bool replace = false;
  PropertyMap properties = newProperties;
  if (existing.found) {
    switch (disposition) {
      case CERT_STORE_ADD_NEW:
        return Fail(CRYPT_E_EXISTS, FALSE);
      case CERT_STORE_ADD_USE_EXISTING: {
        CertImpl* cert = existing.inMemory;
        if (!newProperties.empty()) {
          for (const auto& [id, value] : newProperties) cert->properties[id] = value;
          if (store->system &&
              !WriteDiskProperties(store->folder, EntryOf(*cert), cert->properties, FileMode(*store)))
            return Fail(ERROR_CANTWRITE, FALSE);
        }
        if (out) {
          ++cert->refs;
          *out = &cert->context;
        }
        return TRUE;
      }
      case CERT_STORE_ADD_NEWER:
      case CERT_STORE_ADD_NEWER_INHERIT_PROPERTIES:
        if (FileTimeTicks(existing.notBefore) >= FileTimeTicks(data->info.NotBefore))
          return Fail(CRYPT_E_EXISTS, FALSE);
        [[fallthrough]];
      default:
        replace = true;
        if (disposition == CERT_STORE_ADD_REPLACE_EXISTING_INHERIT_PROPERTIES ||
            disposition == CERT_STORE_ADD_NEWER_INHERIT_PROPERTIES) {
          properties = existing.properties;
          for (const auto& [id, value] : newProperties) properties[id] = value;
        }
    }
  }

  uint64_t position = 0;
  if (replace) {
    position = existing.position;
  } else if (store->system) {
    position = disk.empty() ? 1 : disk.back().position + 1;
    for (CertImpl* cert : store->certs) position = std::max(position, cert->position + 1);
  } else {
    position = store->nextPosition++;
  }
  if (store->system) {
    DiskEntry entry{position, platform::HexText(data->sha1, platform::HexCase::kUpper)};
    if (replace && existing.inMemory && EntryOf(*existing.inMemory).stem() != entry.stem())
      RemoveDiskEntry(store->folder, EntryOf(*existing.inMemory));
    if (!WriteDiskEntry(store->folder, entry, data->der, properties, FileMode(*store)))
      return Fail(ERROR_CANTWRITE, FALSE);
  }
  if (replace && existing.inMemory) Detach(existing.inMemory);
  CertImpl* cert = NewCert(std::move(data));
  cert->refs = 0;
  cert->properties = std::move(properties);
  cert->position = position;
  Insert(store, cert);
  if (out) {
    ++cert->refs;
    *out = &cert->context;
  }
  return TRUE;
}

std::u16string LowerText(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return text;
}

bool NameContains(const CERT_NAME_BLOB& name, const std::u16string& needle) {
  std::u16string text;
  if (!capi::NameToString(name.pbData, name.cbData, CERT_X500_NAME_STR, text)) return false;
  return LowerText(text).find(LowerText(needle)) != std::u16string::npos;
}

bool BlobEquals(const CRYPT_INTEGER_BLOB& a, const CRYPT_INTEGER_BLOB& b) {
  return a.cbData == b.cbData && (a.cbData == 0 || std::memcmp(a.pbData, b.pbData, a.cbData) == 0);
}

bool Matches(const CertImpl& cert, DWORD findType, const void* para) {
  const CERT_INFO& info = cert.data->info;
  switch (findType) {
    case CERT_FIND_ANY:
      return true;
    case CERT_FIND_SHA1_HASH:
    case CERT_FIND_MD5_HASH: {
      const auto* blob = static_cast<const CRYPT_HASH_BLOB*>(para);
      std::string hash = findType == CERT_FIND_SHA1_HASH ? cert.data->sha1
                                                         : Md5(cert.data->der.data(), cert.data->der.size());
      return blob->cbData == hash.size() && std::memcmp(blob->pbData, hash.data(), hash.size()) == 0;
    }
    case CERT_FIND_SUBJECT_NAME:
      return BlobEquals(info.Subject, *static_cast<const CERT_NAME_BLOB*>(para));
    case CERT_FIND_ISSUER_NAME:
      return BlobEquals(info.Issuer, *static_cast<const CERT_NAME_BLOB*>(para));
    case CERT_FIND_SUBJECT_STR_W:
    case CERT_FIND_ISSUER_STR_W:
    case CERT_FIND_SUBJECT_STR_A:
    case CERT_FIND_ISSUER_STR_A: {
      std::u16string needle;
      if (findType == CERT_FIND_SUBJECT_STR_A || findType == CERT_FIND_ISSUER_STR_A) {
        if (!platform::MultiByteToUtf16(CP_ACP, static_cast<const char*>(para), needle)) return false;
      } else {
        needle = static_cast<const char16_t*>(para);
      }
      bool subject = (findType & 0xFFFF) == CERT_INFO_SUBJECT_FLAG;
      return NameContains(subject ? info.Subject : info.Issuer, needle);
    }
    case CERT_FIND_PUBLIC_KEY:
      return CertComparePublicKeyInfo(X509_ASN_ENCODING, &info.SubjectPublicKeyInfo,
                                      static_cast<const CERT_PUBLIC_KEY_INFO*>(para)) == TRUE;
    case CERT_FIND_SUBJECT_CERT:
      return CertCompareCertificate(X509_ASN_ENCODING, &info, static_cast<const CERT_INFO*>(para)) == TRUE;
    case CERT_FIND_EXISTING: {
      const auto* other = static_cast<const CERT_CONTEXT*>(para);
      return other->cbCertEncoded == cert.data->der.size() &&
             std::memcmp(other->pbCertEncoded, cert.data->der.data(), other->cbCertEncoded) == 0;
    }
    case CERT_FIND_PROPERTY:
      return cert.properties.count(*static_cast<const DWORD*>(para)) != 0;
    case CERT_FIND_KEY_SPEC: {
      DWORD keySpec = 0;
      auto found = cert.properties.find(CERT_KEY_PROV_INFO_PROP_ID);
      return found != cert.properties.end() && KeyProvInfoKeySpec(found->second, keySpec) &&
             keySpec == *static_cast<const DWORD*>(para);
    }
    default:
      return false;
  }
}

bool KnownFindType(DWORD type) {
  switch (type) {
    case CERT_FIND_ANY: case CERT_FIND_SHA1_HASH: case CERT_FIND_MD5_HASH: case CERT_FIND_SUBJECT_NAME:
    case CERT_FIND_ISSUER_NAME: case CERT_FIND_SUBJECT_STR_W: case CERT_FIND_ISSUER_STR_W:
    case CERT_FIND_SUBJECT_STR_A: case CERT_FIND_ISSUER_STR_A: case CERT_FIND_PUBLIC_KEY:
    case CERT_FIND_SUBJECT_CERT: case CERT_FIND_EXISTING: case CERT_FIND_PROPERTY: case CERT_FIND_KEY_SPEC:
      return true;
    default:
      return false;
  }
}

// The next context of the store after `previous` (position order) that
// satisfies `match`; frees `previous`.
template <typename Match>
PCCERT_CONTEXT NextMatching(HCERTSTORE handle, PCCERT_CONTEXT previous, Match match) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  StoreImpl* store = FindStore(handle);
  if (store == nullptr) return nullptr;
  uint64_t after = 0;
  CertImpl* prev = nullptr;
  if (previous) {
    prev = FindCert(previous);
    if (prev == nullptr) return nullptr;
    after = prev->position;
  }
  CertImpl* next = nullptr;
  for (CertImpl* cert : store->certs) {
    if (cert->position > after && match(*cert)) {
      next = cert;
      break;
    }
  }
  if (next) ++next->refs;
  if (prev) ReleaseCert(prev);
  if (next == nullptr) return Fail(CRYPT_E_NOT_FOUND, static_cast<PCCERT_CONTEXT>(nullptr));
  return &next->context;
}

bool DecodeStoreName(LPCSTR provider, const void* para, std::u16string& name) {
  if (para == nullptr) return false;
  if (provider == CERT_STORE_PROV_SYSTEM_A) {
    return platform::MultiByteToUtf16(CP_ACP, static_cast<const char*>(para), name);
  }
  const auto* wide = static_cast<const char16_t*>(para);
  name.assign(wide, std::char_traits<char16_t>::length(wide));
  return true;
}

bool IsProvider(LPCSTR provider, uintptr_t number, const char* name) {
  auto value = reinterpret_cast<uintptr_t>(provider);
  if (value == number) return true;
  return value > 0xFFFF && std::strcmp(provider, name) == 0;
}

HCERTSTORE OpenSystemStore(LPCSTR provider, DWORD flags, const void* para) {
  std::u16string name;
  if (!DecodeStoreName(provider, para, name)) return Fail(E_INVALIDARG, static_cast<HCERTSTORE>(nullptr));
  DWORD location = flags & CERT_SYSTEM_STORE_LOCATION_MASK;
  if (location == 0) location = CERT_SYSTEM_STORE_CURRENT_USER;
  if (location != CERT_SYSTEM_STORE_CURRENT_USER && location != CERT_SYSTEM_STORE_LOCAL_MACHINE)
    return Fail(ERROR_NOT_SUPPORTED, static_cast<HCERTSTORE>(nullptr));
  if (!capi::IsValidStoreName(name)) return Fail(ERROR_INVALID_NAME, static_cast<HCERTSTORE>(nullptr));
  std::string folder = capi::SystemStoreFolder(location, name);
  if (folder.empty()) return Fail(ERROR_PATH_NOT_FOUND, static_cast<HCERTSTORE>(nullptr));

  std::lock_guard<std::recursive_mutex> guard(Lock());
  if (flags & CERT_STORE_DELETE_FLAG) {
    if (FolderExists(folder)) {
      platform::FileLock lock(folder + "/.lock", true);
      if (!RemoveStoreFolder(folder)) return Fail(ERROR_ACCESS_DENIED, static_cast<HCERTSTORE>(nullptr));
    }
    SetLastError(ERROR_SUCCESS);
    return nullptr;
  }
  bool exists = IsWellKnown(name) || FolderExists(folder);
  if ((flags & CERT_STORE_OPEN_EXISTING_FLAG) && !exists)
    return Fail(ERROR_FILE_NOT_FOUND, static_cast<HCERTSTORE>(nullptr));
  auto store = std::make_unique<StoreImpl>();
  store->system = true;
  store->location = location;
  store->folder = folder;
  store->readOnly = (flags & CERT_STORE_READONLY_FLAG) != 0;
  store->needsRootConsent = location == CERT_SYSTEM_STORE_CURRENT_USER && EqualsNoCase(name, u"ROOT");
  if (flags & CERT_STORE_CREATE_NEW_FLAG) {
    if (exists) return Fail(ERROR_FILE_EXISTS, static_cast<HCERTSTORE>(nullptr));
    if (!EnsureStoreFolder(folder, FolderMode(*store))) return Fail(ERROR_ACCESS_DENIED, static_cast<HCERTSTORE>(nullptr));
  }
  StoreImpl* registered = store.release();  // the open-store registry owns it from here
  RegisterStore(registered);
  LoadSystemStore(registered);
  return registered;
}

}  // namespace

bool PersistProperties(CertImpl* cert) {
  StoreImpl* store = cert->store;
  if (store == nullptr || !store->system) return true;
  if (store->readOnly) return Fail(ERROR_ACCESS_DENIED, false);
  platform::FileLock lock(store->folder + "/.lock", true);
  if (!lock.locked()) return Fail(ERROR_ACCESS_DENIED, false);
  DiskEntry entry = EntryOf(*cert);
  if (!DiskEntryExists(store->folder, entry)) return Fail(CRYPT_E_NOT_FOUND, false);
  if (!WriteDiskProperties(store->folder, entry, cert->properties, FileMode(*store)))
    return Fail(ERROR_CANTWRITE, false);
  return true;
}

}  // namespace capi::internal

using namespace capi::internal;

extern "C" {

HCERTSTORE CertOpenStore(LPCSTR lpszStoreProvider, DWORD, HCRYPTPROV_LEGACY, DWORD dwFlags, const void* pvPara) {
  if (IsProvider(lpszStoreProvider, 2, sz_CERT_STORE_PROV_MEMORY)) {
    if (dwFlags & CERT_STORE_DELETE_FLAG) {
      SetLastError(ERROR_SUCCESS);
      return nullptr;
    }
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto store = std::make_unique<StoreImpl>();
    store->readOnly = (dwFlags & CERT_STORE_READONLY_FLAG) != 0;
    StoreImpl* registered = store.release();  // the open-store registry owns it from here
    RegisterStore(registered);
    return registered;
  }
  if (lpszStoreProvider == CERT_STORE_PROV_SYSTEM_A || lpszStoreProvider == CERT_STORE_PROV_SYSTEM_W)
    return OpenSystemStore(lpszStoreProvider, dwFlags, pvPara);
  if (IsProvider(lpszStoreProvider, 10, sz_CERT_STORE_PROV_SYSTEM))
    return OpenSystemStore(CERT_STORE_PROV_SYSTEM_W, dwFlags, pvPara);
  return Fail(ERROR_NOT_SUPPORTED, static_cast<HCERTSTORE>(nullptr));
}

HCERTSTORE CertOpenSystemStoreW(HCRYPTPROV_LEGACY hProv, LPCWSTR szSubsystemProtocol) {
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, hProv, CERT_SYSTEM_STORE_CURRENT_USER, szSubsystemProtocol);
}

HCERTSTORE CertOpenSystemStoreA(HCRYPTPROV_LEGACY hProv, LPCSTR szSubsystemProtocol) {
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, hProv, CERT_SYSTEM_STORE_CURRENT_USER, szSubsystemProtocol);
}

HCERTSTORE CertDuplicateStore(HCERTSTORE hCertStore) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  StoreImpl* store = FindStore(hCertStore);
  if (store == nullptr) return nullptr;
  ++store->handles;
  return store;
}

BOOL CertCloseStore(HCERTSTORE hCertStore, DWORD dwFlags) {
  if (hCertStore == nullptr) return TRUE;
  std::lock_guard<std::recursive_mutex> guard(Lock());
  StoreImpl* store = FindStore(hCertStore);
  if (store == nullptr) return FALSE;
  --store->handles;
  bool pending = false;
  if (store->handles == 0) {
    for (CertImpl* cert : store->certs) pending = pending || cert->refs > 0;
  }
  MaybeDestroyStore(store);  // contexts still held keep it until they are freed
  if (pending && (dwFlags & CERT_CLOSE_STORE_CHECK_FLAG)) return Fail(kPendingClose, FALSE);
  return TRUE;
}

PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pPrevCertContext) {
  return NextMatching(hCertStore, pPrevCertContext, [](const CertImpl&) { return true; });
}

PCCERT_CONTEXT CertFindCertificateInStore(HCERTSTORE hCertStore, DWORD, DWORD, DWORD dwFindType,
                                          const void* pvFindPara, PCCERT_CONTEXT pPrevCertContext) {
  if (!KnownFindType(dwFindType) || (dwFindType != CERT_FIND_ANY && pvFindPara == nullptr)) {
    const platform::CertContextPtr previous(pPrevCertContext);  // freed, as by every call of the search
    return Fail(E_INVALIDARG, static_cast<PCCERT_CONTEXT>(nullptr));
  }
  return NextMatching(hCertStore, pPrevCertContext,
                      [&](const CertImpl& cert) { return Matches(cert, dwFindType, pvFindPara); });
}

BOOL CertAddEncodedCertificateToStore(HCERTSTORE hCertStore, DWORD dwCertEncodingType, const BYTE* pbCertEncoded,
                                      DWORD cbCertEncoded, DWORD dwAddDisposition, PCCERT_CONTEXT* ppCertContext) {
  if (ppCertContext) *ppCertContext = nullptr;
  if ((dwCertEncodingType & X509_ASN_ENCODING) == 0) return Fail(E_INVALIDARG, FALSE);
  auto data = DecodeCertificate(pbCertEncoded, cbCertEncoded);
  if (!data) return FALSE;
  std::lock_guard<std::recursive_mutex> guard(Lock());
  StoreImpl* store = FindStore(hCertStore);
  if (store == nullptr) return FALSE;
  return AddToStore(store, std::move(data), PropertyMap{}, dwAddDisposition, ppCertContext);
}

BOOL CertAddCertificateContextToStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pCertContext, DWORD dwAddDisposition,
                                      PCCERT_CONTEXT* ppStoreContext) {
  if (ppStoreContext) *ppStoreContext = nullptr;
  std::lock_guard<std::recursive_mutex> guard(Lock());
  StoreImpl* store = FindStore(hCertStore);
  CertImpl* source = store ? FindCert(pCertContext) : nullptr;
  if (source == nullptr) return FALSE;
  PropertyMap properties = source->properties;
  return AddToStore(store, source->data, properties, dwAddDisposition, ppStoreContext);
}

BOOL CertDeleteCertificateFromStore(PCCERT_CONTEXT pCertContext) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  CertImpl* cert = FindCert(pCertContext);
  if (cert == nullptr) return FALSE;
  StoreImpl* store = cert->store;
  BOOL result = TRUE;
  DWORD error = ERROR_SUCCESS;
  if (store && store->readOnly) {
    result = FALSE;
    error = ERROR_ACCESS_DENIED;
  } else if (store && store->system) {
    platform::FileLock lock(store->folder + "/.lock", true);
    if (!lock.locked() || !RemoveDiskEntry(store->folder, EntryOf(*cert))) {
      result = FALSE;
      error = ERROR_ACCESS_DENIED;
    }
  }
  ++cert->refs;  // held across the detach
  if (result && store) Detach(cert);
  ReleaseCert(cert);  // the detach's hold
  ReleaseCert(cert);  // the caller's reference: the context is always freed
  if (store && result) MaybeDestroyStore(store);
  if (!result) SetLastError(error);
  return result;
}

}  // extern "C"
