#include "operators/csp_handles.h"

#include <vector>

#include "base64.h"
#include "code_pages.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"

namespace keyhold {

int32_t lastErrorCode() { return resultCode(GetLastError()); }

bool lastErrorIsNoMoreItems() { return GetLastError() == ERROR_NO_MORE_ITEMS; }

int acquireOrCreateContainer(ProvHandle& prov, const std::u16string& container,
                             const std::u16string& provider) {
  if (CryptAcquireContextW(prov.out(), container.c_str(), provider.c_str(), PROV_RSA_FULL,
                           CRYPT_NEWKEYSET)) {
    return 0;
  }
  if (GetLastError() != NTE_EXISTS) return 3;
  if (CryptAcquireContextW(prov.out(), container.c_str(), provider.c_str(), PROV_RSA_FULL, 0)) {
    return 0;
  }
  return 2;
}

void acquireBaseDefaultKeySet(ProvHandle& prov) {
  if (CryptAcquireContextW(prov.out(), nullptr, MS_DEF_PROV_W, PROV_RSA_FULL, CRYPT_NEWKEYSET)) return;
  if (GetLastError() == NTE_EXISTS) {
    CryptAcquireContextW(prov.out(), nullptr, MS_DEF_PROV_W, PROV_RSA_FULL, 0);
  }
}

StoreHandle openUserSystemStore(const std::u16string& name, HCRYPTPROV prov) {
  return StoreHandle(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, prov, CERT_SYSTEM_STORE_CURRENT_USER,
                                   name.c_str()));
}

std::optional<KeyProvInfo> certKeyProvInfo(PCCERT_CONTEXT certificate) {
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size) ||
      size < sizeof(CRYPT_KEY_PROV_INFO)) {
    return std::nullopt;
  }
  std::vector<uint64_t> block((size + sizeof(uint64_t) - 1) / sizeof(uint64_t));
  if (!CertGetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, block.data(), &size)) {
    return std::nullopt;
  }
  const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(block.data());
  KeyProvInfo out;
  if (info->pwszContainerName) out.container = info->pwszContainerName;
  if (info->pwszProvName) out.provider = info->pwszProvName;
  out.provType = info->dwProvType;
  out.keySpec = info->dwKeySpec;
  return out;
}

bool setCertKeyProvInfo(PCCERT_CONTEXT certificate, const std::u16string& container,
                        const std::u16string& provider, DWORD keySpec) {
  std::u16string containerCopy = container;
  std::u16string providerCopy = provider;
  CRYPT_KEY_PROV_INFO info{};
  info.pwszContainerName = containerCopy.data();
  info.pwszProvName = providerCopy.data();
  info.dwProvType = PROV_RSA_FULL;
  info.dwFlags = 0;
  info.cProvParam = 0;
  info.rgProvParam = nullptr;
  info.dwKeySpec = keySpec;
  return CertSetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, 0, &info) != FALSE;
}

std::optional<Bytes> exportKeyBlob(HCRYPTKEY key, DWORD blobType) {
  DWORD size = 0;
  if (!CryptExportKey(key, 0, blobType, 0, nullptr, &size)) return std::nullopt;
  Bytes blob(size);
  if (!CryptExportKey(key, 0, blobType, 0, blob.data(), &size)) return std::nullopt;
  blob.resize(size);
  return blob;
}

std::optional<Bytes> signHash(HCRYPTHASH hash, DWORD keySpec) {
  DWORD size = 0;
  if (!CryptSignHashW(hash, keySpec, nullptr, 0, nullptr, &size)) return std::nullopt;
  Bytes signature(size);
  if (!CryptSignHashW(hash, keySpec, nullptr, 0, signature.data(), &size)) return std::nullopt;
  signature.resize(size);
  return signature;
}

std::optional<Bytes> bytesToSign(const std::u16string& data, bool base64Input) {
  if (!base64Input) return ToBytes(wideToCodePage(data));
  std::optional<Bytes> decoded = decodeWideBase64(data);
  if (!decoded || decoded->empty()) return std::nullopt;
  return decoded;
}

}  // namespace keyhold
