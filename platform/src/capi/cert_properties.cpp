// Certificate context properties and their file form.
#include <cstring>

#include "capi_internal.h"
#include "platform/capi/cert_context.h"
#include "platform/last_error.h"
#include "platform/little_endian.h"
#include "platform/win_errors.h"

namespace capi::internal {
namespace {

constexpr char kMagic[5] = {'C', 'V', 'P', 'R', 1};
constexpr DWORD kMaxBlobBytes = 1u << 20;
constexpr DWORD kMaxKeyContextBytes = 64;

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The property's bytes as the caller will receive them; false when absent.
bool PropertyValue(const CertImpl& cert, DWORD id, std::vector<BYTE>& out) {
  if (id == CERT_SHA1_HASH_PROP_ID) {
    out.assign(cert.data->sha1.begin(), cert.data->sha1.end());
    return true;
  }
  if (id == CERT_MD5_HASH_PROP_ID) {
    std::string md5 = Md5(cert.data->der.data(), cert.data->der.size());
    out.assign(md5.begin(), md5.end());
    return true;
  }
  auto found = cert.properties.find(id);
  if (found != cert.properties.end()) {
    out = found->second;
    return true;
  }
  DWORD keySpec = 0;
  auto info = cert.properties.find(CERT_KEY_PROV_INFO_PROP_ID);
  if (id == CERT_KEY_SPEC_PROP_ID && info != cert.properties.end() && KeyProvInfoKeySpec(info->second, keySpec)) {
    out.resize(sizeof(DWORD));
    std::memcpy(out.data(), &keySpec, sizeof(DWORD));
    return true;
  }
  return false;
}

}  // namespace

bool IsPersistedProperty(DWORD id) {
  return id != CERT_KEY_PROV_HANDLE_PROP_ID && id != CERT_KEY_CONTEXT_PROP_ID && id != CERT_SHA1_HASH_PROP_ID &&
         id != CERT_MD5_HASH_PROP_ID;
}

std::string SerializeProperties(const PropertyMap& properties) {
  std::string out(kMagic, sizeof kMagic);
  for (const auto& [id, value] : properties) {
    if (!IsPersistedProperty(id)) continue;
    platform::AppendLe32(out, id);
    platform::AppendLe32(out, static_cast<DWORD>(value.size()));
    out.append(reinterpret_cast<const char*>(value.data()), value.size());
  }
  return out;
}

bool ParseProperties(const std::string& bytes, PropertyMap& out) {
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return false;
  PropertyMap parsed;
  size_t pos = sizeof kMagic;
  while (pos < bytes.size()) {
    DWORD id = 0, size = 0;
    if (!platform::TakeLe32(bytes, pos, id) || !platform::TakeLe32(bytes, pos, size) || size > kMaxBlobBytes ||
        bytes.size() - pos < size || !IsPersistedProperty(id))
      return false;
    std::vector<BYTE> value(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                            bytes.begin() + static_cast<std::ptrdiff_t>(pos + size));
    DWORD ignored = 0;
    if (id == CERT_KEY_PROV_INFO_PROP_ID && !KeyProvInfoSize(value, ignored)) return false;
    parsed[id] = std::move(value);
    pos += size;
  }
  out.swap(parsed);
  return true;
}

}  // namespace capi::internal

using namespace capi::internal;

extern "C" {

BOOL CertSetCertificateContextProperty(PCCERT_CONTEXT pCertContext, DWORD dwPropId, DWORD dwFlags,
                                       const void* pvData) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  CertImpl* cert = FindCert(pCertContext);
  if (cert == nullptr) return FALSE;
  if (dwPropId == 0 || dwPropId == CERT_SHA1_HASH_PROP_ID || dwPropId == CERT_MD5_HASH_PROP_ID ||
      dwPropId > CERT_LAST_USER_PROP_ID)
    return Fail(E_INVALIDARG);
  PropertyMap before = cert->properties;
  if (pvData == nullptr) {
    cert->properties.erase(dwPropId);
  } else {
    std::vector<BYTE> value;
    if (dwPropId == CERT_KEY_PROV_INFO_PROP_ID) {
      if (!SerializeKeyProvInfo(*static_cast<const CRYPT_KEY_PROV_INFO*>(pvData), value))
        return Fail(E_INVALIDARG);
    } else if (dwPropId == CERT_KEY_SPEC_PROP_ID) {
      const auto* bytes = static_cast<const BYTE*>(pvData);
      value.assign(bytes, bytes + sizeof(DWORD));
    } else if (dwPropId == CERT_KEY_PROV_HANDLE_PROP_ID) {
      const auto* bytes = static_cast<const BYTE*>(pvData);
      value.assign(bytes, bytes + sizeof(HCRYPTPROV));
    } else if (dwPropId == CERT_KEY_CONTEXT_PROP_ID) {
      DWORD size = 0;  // the structure starts with its own size
      std::memcpy(&size, pvData, sizeof size);
      if (size < sizeof(DWORD) || size > kMaxKeyContextBytes) return Fail(E_INVALIDARG);
      const auto* bytes = static_cast<const BYTE*>(pvData);
      value.assign(bytes, bytes + size);
    } else {
      const auto* blob = static_cast<const CRYPT_DATA_BLOB*>(pvData);
      if (blob->cbData > kMaxBlobBytes || (blob->cbData && blob->pbData == nullptr)) return Fail(E_INVALIDARG);
      value.assign(blob->pbData, blob->pbData + blob->cbData);
    }
    cert->properties[dwPropId] = std::move(value);
  }
  bool persist = (dwFlags & CERT_SET_PROPERTY_INHIBIT_PERSIST_FLAG) == 0 && IsPersistedProperty(dwPropId);
  if (persist && !PersistProperties(cert)) {
    DWORD error = GetLastError();
    cert->properties.swap(before);
    return Fail(error);
  }
  return TRUE;
}

BOOL CertGetCertificateContextProperty(PCCERT_CONTEXT pCertContext, DWORD dwPropId, void* pvData,
                                       DWORD* pcbData) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  CertImpl* cert = FindCert(pCertContext);
  if (cert == nullptr) return FALSE;
  if (pcbData == nullptr) return Fail(E_INVALIDARG);
  std::vector<BYTE> value;
  if (!PropertyValue(*cert, dwPropId, value)) return Fail(CRYPT_E_NOT_FOUND);
  DWORD size = static_cast<DWORD>(value.size());
  bool keyProvInfo = dwPropId == CERT_KEY_PROV_INFO_PROP_ID;
  if (keyProvInfo && !KeyProvInfoSize(value, size)) return Fail(CRYPT_E_NOT_FOUND);
  if (pvData == nullptr) {
    *pcbData = size;
    return TRUE;
  }
  if (*pcbData < size) {
    *pcbData = size;
    return Fail(ERROR_MORE_DATA);
  }
  if (keyProvInfo) {
    UnpackKeyProvInfo(value, pvData, size);
  } else if (size) {
    std::memcpy(pvData, value.data(), size);
  }
  *pcbData = size;
  return TRUE;
}

DWORD CertEnumCertificateContextProperties(PCCERT_CONTEXT pCertContext, DWORD dwPropId) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  CertImpl* cert = FindCert(pCertContext);
  if (cert == nullptr) return 0;
  auto next = cert->properties.upper_bound(dwPropId);
  return next == cert->properties.end() ? 0 : next->first;
}

}  // extern "C"
