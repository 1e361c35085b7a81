// PFXExportCertStoreEx over OpenSSL's PKCS#12 bags: one certificate bag per
// certificate, one shrouded key bag per exported key, paired by localKeyId
// (the certificate's SHA-1).
#include <openssl/err.h>
#include <openssl/pkcs12.h>

#include <string>
#include <vector>

#include "key_internal.h"
#include "msg_internal.h"
#include "platform/capi/capi_handles.h"
#include "platform/capi/cert_store.h"
#include "platform/capi/pfx.h"
#include "platform/code_page.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"

namespace {

using namespace capi::internal;

constexpr int kIterations = 2048;

struct ExportSet {
  std::vector<ossl::X509Ptr> certs;
  std::vector<std::shared_ptr<KeyImpl>> keys;  // null where none is exported
};

bool Collect(HCERTSTORE store, DWORD flags, ExportSet& out) {
  platform::CertContextPtr cert;
  while (platform::NextCertificate(store, cert)) {
    auto x509 = ToX509(cert.get());
    if (!x509) return Fail(CRYPT_E_ASN1_BADTAG);
    std::shared_ptr<KeyImpl> key;
    DWORD size = 0;
    const bool hasKey = CertGetCertificateContextProperty(cert.get(), CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size);
    if ((flags & EXPORT_PRIVATE_KEYS) != 0 && hasKey) {
      key = CertificatePrivateKey(cert.get());
      if (!key) return false;  // its last error stands
      if ((key->flags & CRYPT_EXPORTABLE) == 0) return Fail(NTE_BAD_KEY_STATE);
      if (!KeyBelongsTo(cert.get(), *key)) return Fail(NTE_BAD_PUBLIC_KEY);
    } else if ((flags & EXPORT_PRIVATE_KEYS) != 0 && (flags & REPORT_NO_PRIVATE_KEY) != 0) {
      return Fail(CRYPT_E_NOT_FOUND);
    }
    out.certs.push_back(std::move(x509));
    out.keys.push_back(std::move(key));
  }
  const DWORD error = GetLastError();
  if (error != CRYPT_E_NOT_FOUND && error != 0 && out.certs.empty()) return Fail(error);
  return true;
}

bool Build(const ExportSet& set, const std::string& password, std::string& der) {
  ossl::SafeBagStackPtr certBags(sk_PKCS12_SAFEBAG_new_null());
  ossl::SafeBagStackPtr keyBags(sk_PKCS12_SAFEBAG_new_null());
  ossl::Pkcs7StackPtr safes(sk_PKCS7_new_null());
  if (!certBags || !keyBags || !safes) return false;
  const char* pass = password.c_str();
  for (size_t i = 0; i < set.certs.size(); ++i) {
    STACK_OF(PKCS12_SAFEBAG)* rawCerts = certBags.get();
    PKCS12_SAFEBAG* bag = PKCS12_add_cert(&rawCerts, set.certs[i].get());
    if (bag == nullptr) return false;
    if (!set.keys[i]) continue;
    unsigned char id[EVP_MAX_MD_SIZE];
    unsigned idLength = 0;
    if (X509_digest(set.certs[i].get(), EVP_sha1(), id, &idLength) != 1 ||
        PKCS12_add_localkeyid(bag, id, static_cast<int>(idLength)) != 1) {
      return false;
    }
    STACK_OF(PKCS12_SAFEBAG)* rawKeys = keyBags.get();
    PKCS12_SAFEBAG* keyBag =
        PKCS12_add_key(&rawKeys, set.keys[i]->pkey.get(), 0, kIterations, NID_aes_256_cbc, pass);
    if (keyBag == nullptr || PKCS12_add_localkeyid(keyBag, id, static_cast<int>(idLength)) != 1) return false;
  }
  STACK_OF(PKCS7)* rawSafes = safes.get();
  if (sk_PKCS12_SAFEBAG_num(certBags.get()) > 0 &&
      PKCS12_add_safe(&rawSafes, certBags.get(), NID_aes_256_cbc, kIterations, pass) != 1) {
    return false;
  }
  if (sk_PKCS12_SAFEBAG_num(keyBags.get()) > 0 && PKCS12_add_safe(&rawSafes, keyBags.get(), -1, 0, nullptr) != 1) {
    return false;
  }
  ossl::Pkcs12Ptr p12(PKCS12_add_safes(safes.get(), 0));
  if (!p12 || PKCS12_set_mac(p12.get(), pass, -1, nullptr, 0, kIterations, EVP_sha256()) != 1) return false;
  const std::vector<unsigned char> bytes = ossl::I2dToVector(i2d_PKCS12, p12.get());
  if (bytes.empty()) return false;
  der.assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace

extern "C" {

BOOL PFXExportCertStoreEx(HCERTSTORE hStore, CRYPT_DATA_BLOB* pPFX, LPCWSTR szPassword, void* pvReserved,
                          DWORD dwFlags) {
  if (hStore == nullptr || pPFX == nullptr || pvReserved != nullptr) return Fail(E_INVALIDARG);
  if ((dwFlags & ~(REPORT_NO_PRIVATE_KEY | REPORT_NOT_ABLE_TO_EXPORT_PRIVATE_KEY | EXPORT_PRIVATE_KEYS)) != 0) {
    return Fail(NTE_BAD_FLAGS);
  }
  std::string password;
  if (szPassword != nullptr && !platform::Utf16ToMultiByte(CP_UTF8, szPassword, password)) return Fail(E_INVALIDARG);
  ExportSet set;
  SetLastError(0);
  if (!Collect(hStore, dwFlags, set)) {
    OPENSSL_cleanse(password.data(), password.size());
    return FALSE;
  }
  std::string der;
  ERR_clear_error();
  const bool built = Build(set, password, der);
  OPENSSL_cleanse(password.data(), password.size());
  if (!built) {
    ERR_clear_error();
    return Fail(NTE_FAIL);
  }
  // The salts differ from call to call, so the size is an upper bound that
  // the second call's output always meets (same structure, same lengths).
  const BOOL ok = ReturnBytes(reinterpret_cast<const BYTE*>(der.data()), der.size(), pPFX->pbData, &pPFX->cbData);
  return ok;
}

}  // extern "C"
