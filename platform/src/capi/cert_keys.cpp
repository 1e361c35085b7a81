// Keys and certificates together: KP_CERTIFICATE, public key information
// export and import, and a certificate's private key through its
// key-provider property.
#include <openssl/x509.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "key_internal.h"
#include "platform/capi/capi_handles.h"
#include "platform/capi/cert_store.h"
#include "platform/code_page.h"
#include "platform/der_cursor.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"

namespace capi::internal {
namespace {

ossl::EvpPkeyPtr CertificateKey(const BYTE* der, size_t size) {
  const unsigned char* p = der;
  ossl::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(size)));
  if (!cert) return nullptr;
  EVP_PKEY* key = X509_get0_pubkey(cert.get());
  if (key == nullptr) return nullptr;
  EVP_PKEY_up_ref(key);
  return ossl::EvpPkeyPtr(key);
}

// The CFCA CSP records the certificate of a key in "Corvane.sm2" with the
// key-provider property naming its container.
BOOL RecordSm2Certificate(const KeyImpl& key, const BYTE* der, size_t size) {
  auto certKey = CertificateKey(der, size);
  if (!certKey) return Fail(CRYPT_E_ASN1_BADTAG);
  if (EVP_PKEY_eq(certKey.get(), key.pkey.get()) != 1) return Fail(NTE_BAD_PUBLIC_KEY);
  std::u16string container;
  if (!platform::MultiByteToUtf16(CP_UTF8, key.prov->container, container)) return Fail(NTE_BAD_KEYSET);
  // The context and the store go when the call ends; neither release
  // touches the last error.
  const platform::StoreHandle store(
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, u"Corvane.sm2"));
  if (!store) return FALSE;
  platform::CertContextPtr added;
  if (!CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der,
                                        static_cast<DWORD>(size), CERT_STORE_ADD_REPLACE_EXISTING, added.out())) {
    return FALSE;
  }
  std::u16string provider = key.prov->name;
  CRYPT_KEY_PROV_INFO info{container.data(), provider.data(), PROV_RSA_FULL, 0, 0, nullptr, key.keySpec};
  return CertSetCertificateContextProperty(added.get(), CERT_KEY_PROV_INFO_PROP_ID, 0, &info);
}

// The size of the DER element that begins at `bytes`, read from its
// identifier and length octets alone (under the cursor's rules), for
// callers that pass bytes without their length. Reads no further than the
// header that the bytes before announce.
bool DeclaredElementSize(const BYTE* bytes, std::uint8_t tag, size_t& total) {
  if (bytes[0] != tag) return false;
  size_t headerSize = 0;
  if (!::der::HeaderSize({bytes, 2}, headerSize)) return false;
  ::der::Cursor header(bytes, headerSize);
  std::uint8_t read = 0;
  size_t length = 0;
  if (!header.ReadTag(read) || !header.ReadDeclaredLength(length)) return false;
  total = headerSize + length;
  return true;
}

struct PublicKeyParts {
  std::string oid;
  std::vector<BYTE> parameters;
  std::vector<BYTE> key;
};

bool SplitPublicKey(EVP_PKEY* pkey, PublicKeyParts& parts) {
  const std::vector<unsigned char> der = ossl::I2dToVector(i2d_PUBKEY, pkey);
  if (der.empty()) return false;
  const unsigned char* p = der.data();
  ossl::X509PubkeyPtr pub(d2i_X509_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  if (!pub) return false;
  ASN1_OBJECT* object = nullptr;
  const unsigned char* keyBytes = nullptr;
  int keyLength = 0;
  X509_ALGOR* algor = nullptr;
  if (X509_PUBKEY_get0_param(&object, &keyBytes, &keyLength, &algor, pub.get()) != 1) return false;
  char oid[128];
  if (OBJ_obj2txt(oid, sizeof oid, object, 1) <= 0) return false;
  parts.oid = oid;
  parts.key.assign(keyBytes, keyBytes + keyLength);
  const ASN1_OBJECT* ignored = nullptr;
  int paramType = 0;
  const void* paramValue = nullptr;
  X509_ALGOR_get0(&ignored, &paramType, &paramValue, algor);
  parts.parameters.clear();
  if (paramType != V_ASN1_UNDEF && paramType != -1) {
    ossl::Asn1TypePtr type(ASN1_TYPE_new());
    if (!type || ASN1_TYPE_set1(type.get(), paramType, paramValue) != 1) return false;
    const std::vector<unsigned char> paramDer = ossl::I2dToVector(i2d_ASN1_TYPE, type.get());
    if (paramDer.empty()) return false;
    parts.parameters.assign(paramDer.begin(), paramDer.end());
  }
  return true;
}

}  // namespace

std::shared_ptr<KeyImpl> CertificatePrivateKey(PCCERT_CONTEXT cert) {
  HCRYPTPROV handle = 0;
  DWORD keySpec = 0;
  BOOL callerFrees = FALSE;
  if (!CryptAcquireCertificatePrivateKey(cert, 0, nullptr, &handle, &keySpec, &callerFrees)) return nullptr;
  auto prov = FindProv(handle);
  CryptReleaseContext(handle, 0);
  auto key = prov ? LoadKey(prov, keySpec) : nullptr;
  if (!key) SetLastError(NTE_NO_KEY);
  return key;
}

bool KeyBelongsTo(PCCERT_CONTEXT cert, const KeyImpl& key) {
  auto certKey = CertificateKey(cert->pbCertEncoded, cert->cbCertEncoded);
  return certKey && EVP_PKEY_eq(certKey.get(), key.pkey.get()) == 1;
}

}  // namespace capi::internal

using namespace capi::internal;

extern "C" {

BOOL CryptSetKeyParam(HCRYPTKEY hKey, DWORD dwParam, const BYTE* pbData, DWORD dwFlags) {
  auto key = FindKey(hKey);
  if (!key) return Fail(NTE_BAD_KEY);
  if (dwFlags != 0) return Fail(NTE_BAD_FLAGS);
  if (pbData == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // Microsoft's RSA providers keep no certificates: callers store them.
  if (dwParam != KP_CERTIFICATE || IsRsaProvider(*key->prov)) return Fail(NTE_BAD_TYPE);
  if (!key->hasPrivate || key->prov->container.empty()) return Fail(NTE_BAD_KEY);
  // The caller passes no length: the certificate's own header bounds the read.
  size_t total = 0;
  if (!DeclaredElementSize(pbData, ::der::kTagSequence, total)) return Fail(CRYPT_E_ASN1_BADTAG);
  return RecordSm2Certificate(*key, pbData, total);
}

BOOL CryptExportPublicKeyInfo(HCRYPTPROV hCryptProv, DWORD dwKeySpec, DWORD dwCertEncodingType,
                              CERT_PUBLIC_KEY_INFO* pInfo, DWORD* pcbInfo) {
  auto prov = FindProv(hCryptProv);
  if (!prov) return Fail(NTE_BAD_UID);
  if (pcbInfo == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if ((dwCertEncodingType & X509_ASN_ENCODING) == 0) return Fail(CRYPT_E_UNKNOWN_ALGO);
  auto key = LoadKey(prov, dwKeySpec);
  if (!key) return Fail(NTE_NO_KEY);
  PublicKeyParts parts;
  if (!SplitPublicKey(key->pkey.get(), parts)) return Fail(NTE_BAD_KEY);
  const size_t size = sizeof(CERT_PUBLIC_KEY_INFO) + parts.oid.size() + 1 + parts.parameters.size() + parts.key.size();
  const DWORD available = *pcbInfo;
  *pcbInfo = static_cast<DWORD>(size);
  if (pInfo == nullptr) return TRUE;
  if (available < size) return Fail(ERROR_MORE_DATA);
  BYTE* cursor = reinterpret_cast<BYTE*>(pInfo) + sizeof(CERT_PUBLIC_KEY_INFO);
  std::memset(pInfo, 0, sizeof(CERT_PUBLIC_KEY_INFO));
  pInfo->Algorithm.pszObjId = reinterpret_cast<LPSTR>(cursor);
  std::memcpy(cursor, parts.oid.c_str(), parts.oid.size() + 1);
  cursor += parts.oid.size() + 1;
  pInfo->Algorithm.Parameters.cbData = static_cast<DWORD>(parts.parameters.size());
  pInfo->Algorithm.Parameters.pbData = parts.parameters.empty() ? nullptr : cursor;
  if (!parts.parameters.empty()) std::memcpy(cursor, parts.parameters.data(), parts.parameters.size());
  cursor += parts.parameters.size();
  pInfo->PublicKey.cbData = static_cast<DWORD>(parts.key.size());
  pInfo->PublicKey.pbData = cursor;
  pInfo->PublicKey.cUnusedBits = 0;
  std::memcpy(cursor, parts.key.data(), parts.key.size());
  return TRUE;
}

BOOL CryptImportPublicKeyInfo(HCRYPTPROV hCryptProv, DWORD dwCertEncodingType, CERT_PUBLIC_KEY_INFO* pInfo,
                              HCRYPTKEY* phKey) {
  auto prov = FindProv(hCryptProv);
  if (!prov) return Fail(NTE_BAD_UID);
  if (pInfo == nullptr || phKey == nullptr || pInfo->Algorithm.pszObjId == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if ((dwCertEncodingType & X509_ASN_ENCODING) == 0) return Fail(CRYPT_E_UNKNOWN_ALGO);
  ossl::Asn1ObjectPtr object(OBJ_txt2obj(pInfo->Algorithm.pszObjId, 1));
  if (!object) return Fail(CRYPT_E_UNKNOWN_ALGO);
  int paramType = V_ASN1_UNDEF;
  void* paramValue = nullptr;
  ossl::Asn1TypePtr parsed;
  if (pInfo->Algorithm.Parameters.cbData > 0) {
    if (pInfo->Algorithm.Parameters.pbData == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    const unsigned char* p = pInfo->Algorithm.Parameters.pbData;
    parsed.reset(d2i_ASN1_TYPE(nullptr, &p, pInfo->Algorithm.Parameters.cbData));
    if (!parsed) return Fail(CRYPT_E_ASN1_BADTAG);
  }
  ossl::X509PubkeyPtr pub(X509_PUBKEY_new());
  if (!pub) return Fail(NTE_NO_MEMORY);
  if (parsed) {
    paramType = parsed->type;
    if (paramType == V_ASN1_OBJECT) {
      paramValue = OBJ_dup(parsed->value.object);
    } else if (paramType == V_ASN1_SEQUENCE) {
      paramValue = ASN1_STRING_dup(parsed->value.sequence);
    } else if (paramType != V_ASN1_NULL) {
      return Fail(CRYPT_E_UNKNOWN_ALGO);
    }
  }
  const DWORD keyLength = pInfo->PublicKey.cbData;
  unsigned char* keyCopy = keyLength > 0 ? static_cast<unsigned char*>(OPENSSL_memdup(pInfo->PublicKey.pbData, keyLength))
                                         : nullptr;
  if (X509_PUBKEY_set0_param(pub.get(), object.release(), paramType, paramValue, keyCopy,
                             static_cast<int>(keyLength)) != 1) {
    return Fail(NTE_BAD_PUBLIC_KEY);
  }
  const std::vector<unsigned char> der = ossl::I2dToVector(i2d_X509_PUBKEY, pub.get());
  if (der.empty()) return Fail(NTE_BAD_PUBLIC_KEY);
  const unsigned char* p = der.data();
  auto key = std::make_shared<KeyImpl>();
  key->prov = prov;
  key->pkey.reset(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  if (!key->pkey) return Fail(NTE_BAD_PUBLIC_KEY);
  if (IsSm2Key(key->pkey.get())) {
    key->algId = CALG_CFCA_SM2_SIGN;
  } else if (EVP_PKEY_is_a(key->pkey.get(), "RSA")) {
    key->algId = CALG_RSA_KEYX;
  } else {
    return Fail(NTE_BAD_ALGID);
  }
  *phKey = AddKey(std::move(key));
  return TRUE;
}

BOOL CryptAcquireCertificatePrivateKey(PCCERT_CONTEXT pCert, DWORD dwFlags, void* pvParameters,
                                       HCRYPTPROV* phCryptProv, DWORD* pdwKeySpec, BOOL* pfCallerFreeProv) {
  if (pCert == nullptr || phCryptProv == nullptr || pvParameters != nullptr) return Fail(ERROR_INVALID_PARAMETER);
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(pCert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) {
    return Fail(CRYPT_E_NO_KEY_PROPERTY);
  }
  std::vector<BYTE> buffer(size);
  if (!CertGetCertificateContextProperty(pCert, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size)) {
    return Fail(CRYPT_E_NO_KEY_PROPERTY);
  }
  const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
  HCRYPTPROV prov = 0;
  if (!CryptAcquireContextW(&prov, info->pwszContainerName, info->pwszProvName, info->dwProvType, 0)) return FALSE;
  auto impl = FindProv(prov);
  auto key = impl ? LoadKey(impl, info->dwKeySpec) : nullptr;
  if (!key) {
    CryptReleaseContext(prov, 0);
    return Fail(NTE_NO_KEY);
  }
  if ((dwFlags & CRYPT_ACQUIRE_COMPARE_KEY_FLAG) != 0) {
    auto certKey = CertificateKey(pCert->pbCertEncoded, pCert->cbCertEncoded);
    if (!certKey || EVP_PKEY_eq(certKey.get(), key->pkey.get()) != 1) {
      CryptReleaseContext(prov, 0);
      return Fail(NTE_BAD_PUBLIC_KEY);
    }
  }
  *phCryptProv = prov;
  if (pdwKeySpec != nullptr) *pdwKeySpec = info->dwKeySpec;
  if (pfCallerFreeProv != nullptr) *pfCallerFreeProv = TRUE;
  return TRUE;
}

}  // extern "C"
