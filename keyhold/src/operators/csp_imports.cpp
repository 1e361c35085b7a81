// RSA certificates into key containers and stores: the temporary exchange
// key that carries an encryption key pair made by the CA, the imports of
// signing and encryption certificates (alone or from a PKCS#7 bundle), and
// CA certificates into the user's ROOT and CA stores.
#include "base64.h"
#include "container_names.h"
#include "dn_text.h"
#include "operators/csp_fail.h"
#include "operators/csp_operator.h"
#include "p7_bundle.h"
#include "rc4_legacy.h"
#include "rsa_structures.h"

namespace keyhold {
namespace {

// The container of the temporary exchange key in the base provider.
constexpr char16_t kTemporaryContainer[] = u"keyhold-temporary-exchange-key";

std::optional<Bytes> DecodeCertificateText(const std::u16string& text) {
  std::optional<Bytes> der = decodeWideBase64(certTextToDer(text));
  if (!der || der->empty()) return std::nullopt;
  return der;
}

// The container a signing import works on: the given name, or the last
// request's container when it is empty (the file stays as it is).
std::u16string SigningContainer(const std::u16string& given) {
  if (!given.empty()) return given;
  return containerNameFromFileBytes(loadTempContainerName(kCspContainerKind));
}

// CERT_PUBLIC_KEY_INFO holds pointers into its own block: 8-byte words keep it aligned.
using InfoBlock = std::vector<uint64_t>;

std::optional<InfoBlock> ExportPublicKeyInfo(HCRYPTPROV prov, DWORD keySpec) {
  DWORD size = 0;
  constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
  if (!CryptExportPublicKeyInfo(prov, keySpec, kEncoding, nullptr, &size)) return std::nullopt;
  InfoBlock block(size / sizeof(uint64_t) + 1);
  if (!CryptExportPublicKeyInfo(prov, keySpec, kEncoding, reinterpret_cast<CERT_PUBLIC_KEY_INFO*>(block.data()),
                                &size)) {
    return std::nullopt;
  }
  return block;
}

struct BindSteps {
  int exportInfo, createContext, mismatch, getKey, openStore, addCert, setProperty;
  std::u16string_view mismatchMessage;
};

// The common end of both imports: the certificate's key must be the
// container's `keySpec` key; the certificate goes to the key when the CSP
// keeps certificates, else into the store with a key-provider property.
int BindCertificate(std::u16string_view operation, const BindSteps& steps, HCRYPTPROV prov,
                    HCRYPTKEY importedKey, DWORD keySpec, const Bytes& der, const std::u16string& store,
                    const std::u16string& container, const std::u16string& provider) {
  std::optional<InfoBlock> info = ExportPublicKeyInfo(prov, keySpec);
  if (!info) return cspFailLast(operation, steps.exportInfo, u"CryptExportPublicKeyInfo");
  CertContextPtr cert(CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(),
                                                   static_cast<DWORD>(der.size())));
  if (!cert) return cspFailLast(operation, steps.createContext, u"CertCreateCertificateContext");
  if (!CertComparePublicKeyInfo(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                &cert->pCertInfo->SubjectPublicKeyInfo, reinterpret_cast<const CERT_PUBLIC_KEY_INFO*>(info->data()))) {
    return cspFail(operation, steps.mismatch, steps.mismatchMessage, 0);
  }
  KeyHandle ownKey;
  HCRYPTKEY key = importedKey;
  if (!key) {
    if (!CryptGetUserKey(prov, keySpec, ownKey.out())) {
      return cspFailLast(operation, steps.getKey, u"CryptGetUserKey");
    }
    key = ownKey.get();
  }
  if (CryptSetKeyParam(key, KP_CERTIFICATE, der.data(), 0)) return 0;
  StoreHandle certStore = openUserSystemStore(store, prov);
  if (!certStore) return cspFailLast(operation, steps.openStore, u"CertOpenStore");
  CertContextPtr added;
  if (!CertAddEncodedCertificateToStore(certStore.get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(),
                                        static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                        added.out())) {
    return cspFailLast(operation, steps.addCert, u"CertAddEncodedCertificateToStore");
  }
  if (!setCertKeyProvInfo(added.get(), container, provider, keySpec)) {
    const int32_t code = lastErrorCode();
    // No certificate stays behind without the key it belongs to (the
    // deletion frees the context).
    CertDeleteCertificateFromStore(added.release());
    return cspFail(operation, steps.setProperty, u"CertSetCertificateContextProperty", code);
  }
  return 0;
}

int ImportToSystemStore(const Bytes& der, bool root) {
  constexpr char16_t kOperation[] = u"importX509CertToStore";
  ProvHandle base;
  acquireBaseDefaultKeySet(base);
  StoreHandle store(CertOpenSystemStoreW(0, root ? u"ROOT" : u"CA"));
  if (!store) return cspFailLast(kOperation, 1, u"CertOpenSystemStore");
  if (!CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(),
                                        static_cast<DWORD>(der.size()), CERT_STORE_ADD_USE_EXISTING,
                                        nullptr)) {
    return cspFailLast(kOperation, 2, u"CertAddEncodedCertificateToStore");
  }
  return 0;
}

// The container an encryption import works on: the given name, or the last
// request's container (the record is then emptied), or a new container.
// Empty when none can be had.
std::u16string EncryptionContainer(const std::u16string& given, const std::u16string& provider) {
  if (!given.empty()) return given;
  std::u16string name = containerNameFromFileBytes(loadTempContainerName(kCspContainerKind));
  saveTempContainerName(kCspContainerKind, nullptr, 0);
  if (!name.empty()) return name;
  name = newContainerName();
  if (name.empty()) return {};
  ProvHandle created;
  if (!CryptAcquireContextW(created.out(), name.c_str(), provider.c_str(), PROV_RSA_FULL, CRYPT_NEWKEYSET)) return {};
  return name;
}

// The chain of a bundle into ROOT and CA; the end entity (null when the
// bundle has none) for the caller. 0, or 1 with the error recorded.
int ImportBundleChain(std::u16string_view operation, const std::u16string& bundle,
                             std::vector<CertContextPtr>& owned, PCCERT_CONTEXT& endEntity) {
  std::optional<Bytes> der = decodeWideBase64(certTextToDer(bundle));
  if (!der || der->empty()) return cspFail(operation, 0, kBadBase64, 0);
  for (const Bytes& part : splitP7Certificates(der->data(), der->size())) {
    if (CertContextPtr cert = decodeCertificate(part)) owned.push_back(std::move(cert));
  }
  if (owned.empty()) return cspFail(operation, 1, u"P7'fomart is illegality", 0);
  CertificateChain chain = orderCertificateChain(owned);
  if (chain.root && ImportToSystemStore(encodeCertificate(chain.root), true) != 0) return 1;
  for (PCCERT_CONTEXT intermediate : chain.intermediates) {
    if (ImportToSystemStore(encodeCertificate(intermediate), false) != 0) return 1;
  }
  endEntity = chain.endEntity;
  return 0;
}

}  // namespace

int CSPOperator::genEncKeyPair(OptText& publicKey) {
  constexpr char16_t kOperation[] = u"genEncKeyPair";
  publicKey = std::u16string();
  ProvHandle prov;
  if (acquireOrCreateContainer(prov, kTemporaryContainer, MS_DEF_PROV_W) != 0) {
    return cspFailLast(kOperation, 1, u"CryptAcquireContext");
  }
  KeyHandle key;
  if (!CryptGenKey(prov.get(), AT_KEYEXCHANGE, 1024u << 16, key.out())) {
    return cspFailLast(kOperation, 1, u"CryptGenKey");
  }
  std::optional<Bytes> blob = exportKeyBlob(key.get(), PUBLICKEYBLOB);
  if (!blob) return cspFailLast(kOperation, 2, u"CryptExportKey");
  std::optional<std::pair<Bytes, Bytes>> parts = rsaPublicKeyFromBlob(*blob);
  if (!parts) return cspFail(kOperation, 2, u"CryptExportKey", resultCode(NTE_BAD_KEY));
  publicKey = encodeWideBase64(rsaPublicKeyToDer(parts->second));
  return 0;
}

void CSPOperator::delEncKeyPair() {
  HCRYPTPROV ignored = 0;
  CryptAcquireContextW(&ignored, kTemporaryContainer, MS_DEF_PROV_W, PROV_RSA_FULL, CRYPT_DELETEKEYSET);
}

int CSPOperator::importX509CertToStore(const OptText& certificate, bool root) {
  constexpr char16_t kOperation[] = u"importX509CertToStore";
  if (isEmptyText(certificate)) return cspFail(kOperation, 0, kParamFail, 0);
  std::optional<Bytes> der = DecodeCertificateText(*certificate);
  if (!der) return cspFail(kOperation, 0, kBadBase64, 0);
  return ImportToSystemStore(*der, root);
}

int CSPOperator::delX509CertInStore(const OptText& issuer, const OptText& serial, bool& deleted) {
  constexpr char16_t kOperation[] = u"delX509CertInStore";
  deleted = false;
  if (isEmptyText(issuer) || isEmptyText(serial)) return cspFail(kOperation, 0, kParamFail, 0);
  ProvHandle base;
  acquireBaseDefaultKeySet(base);
  StoreHandle store = openUserSystemStore(storeName(), base.get());
  if (!store) return cspFailLast(kOperation, 1, u"CertOpenStore");
  const std::u16string wantedSerial = removeBlanks(*serial);
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(store.get(), cert)) != nullptr) {
    if (compareDistinguishedNames(certIssuerText(cert), *issuer) == 0 &&
        equalIgnoringCase(removeBlanks(certSerialText(cert)), wantedSerial) == 0) {
      break;
    }
  }
  if (!cert) return 0;
  // The call frees the enumerated context whatever it answers.
  if (!CertDeleteCertificateFromStore(cert)) return cspFailLast(kOperation, 2, u"CertDeleteCertificateFromStore");
  deleted = true;
  return 0;
}

int CSPOperator::importSignX509Cert(const OptText& container, const OptText& certificate) {
  constexpr char16_t kOperation[] = u"importSignX509Cert";
  if (!container || isEmptyText(certificate)) return cspFail(kOperation, 0, kParamFail, 0);
  if (provider_.empty()) return cspFail(kOperation, 0, kNoProvider, 0);
  const std::u16string name = SigningContainer(*container);
  if (name.empty()) return cspFail(kOperation, 0, kNoContainer, 0);
  ProvHandle prov;
  if (!CryptAcquireContextW(prov.out(), name.c_str(), provider_.c_str(), PROV_RSA_FULL, 0)) {
    return cspFailLast(kOperation, 1, u"CryptAcquireContext");
  }
  std::optional<Bytes> der = DecodeCertificateText(*certificate);
  if (!der) return cspFail(kOperation, 0, kBadBase64, 0);
  static constexpr BindSteps kSteps{2, 3, 4, 5, 6, 7, 8, u"have no pubkey to match"};
  return BindCertificate(kOperation, kSteps, prov.get(), 0, AT_SIGNATURE, *der, storeName(), name, provider_);
}

int CSPOperator::importEncX509Cert(const OptText& container, const OptText& certificate,
                                   const OptText& encPrivateKey, const OptText& ukek, bool exportable,
                                   bool protect) {
  constexpr char16_t kOperation[] = u"importEncX509Cert";
  if (!container || isEmptyText(certificate) || isEmptyText(encPrivateKey) || isEmptyText(ukek)) {
    return cspFail(kOperation, 0, kParamFail, 0);
  }
  if (provider_.empty()) return cspFail(kOperation, 0, kNoProvider, 0);
  const std::u16string name = EncryptionContainer(*container, provider_);
  if (name.empty()) return cspFail(kOperation, 0, kNoContainer, 0);

  std::optional<Bytes> wrappedKey = decodeWideBase64(*ukek);
  if (!wrappedKey || wrappedKey->empty()) return cspFail(kOperation, 0, kBadBase64, 0);
  reverseBytes(wrappedKey->size(), wrappedKey->data());
  Bytes rc4Key;
  {
    ProvHandle temporary;
    KeyHandle exchange;
    if (!CryptAcquireContextW(temporary.out(), kTemporaryContainer, MS_DEF_PROV_W, PROV_RSA_FULL, 0) ||
        !CryptGetUserKey(temporary.get(), AT_KEYEXCHANGE, exchange.out())) {
      return cspFailLast(kOperation, 1, u"CryptGetUserKey");
    }
    DWORD length = static_cast<DWORD>(wrappedKey->size());
    if (!CryptDecrypt(exchange.get(), 0, TRUE, 0, wrappedKey->data(), &length)) {
      return cspFailLast(kOperation, 2, u"CryptDecrypt");
    }
    rc4Key.assign(wrappedKey->begin(), wrappedKey->begin() + length);
    SecureClear(*wrappedKey);
  }
  // The temporary key serves one import.
  delEncKeyPair();

  std::optional<Bytes> encrypted = decodeWideBase64(*encPrivateKey);
  if (!encrypted || encrypted->empty()) {
    SecureClear(rc4Key);
    return cspFail(kOperation, 0, kBadBase64, 0);
  }
  std::optional<Bytes> privateDer = rc4Crypt(rc4Key, *encrypted);
  SecureClear(rc4Key);
  if (!privateDer) return cspFail(kOperation, 2, u"RC4", resultCode(E_FAIL));
  Bytes blob = rsaPrivateKeyToBlob(*privateDer);
  SecureClear(*privateDer);

  std::optional<Bytes> der = DecodeCertificateText(*certificate);
  if (!der) {
    SecureClear(blob);
    return cspFail(kOperation, 0, kBadBase64, 0);
  }
  ProvHandle prov;
  if (!CryptAcquireContextW(prov.out(), name.c_str(), provider_.c_str(), PROV_RSA_FULL, 0)) {
    SecureClear(blob);
    return cspFailLast(kOperation, 3, u"CryptAcquireContext");
  }
  DWORD flags = 0;
  if (exportable) flags |= CRYPT_EXPORTABLE;
  if (protect) flags |= CRYPT_USER_PROTECTED;
  KeyHandle imported;
  const bool ok = !blob.empty() &&
                  CryptImportKey(prov.get(), blob.data(), static_cast<DWORD>(blob.size()), 0, flags, imported.out());
  const int32_t importError = blob.empty() ? resultCode(NTE_BAD_DATA) : lastErrorCode();
  SecureClear(blob);
  if (!ok) return cspFail(kOperation, 4, u"CryptImportKey", importError);
  static constexpr BindSteps kSteps{5, 6, 7, 0, 8, 9, 10, u"Have no pubkey to match"};
  return BindCertificate(kOperation, kSteps, prov.get(), imported.get(), AT_KEYEXCHANGE, *der, storeName(), name,
                         provider_);
}

int CSPOperator::importSignP7Cert(const OptText& container, const OptText& bundle) {
  constexpr char16_t kOperation[] = u"importSignP7Cert";
  if (!container || isEmptyText(bundle)) return cspFail(kOperation, 0, kParamFail, 0);
  if (provider_.empty()) return cspFail(kOperation, 0, kNoProvider, 0);
  std::vector<CertContextPtr> owned;
  PCCERT_CONTEXT endEntity = nullptr;
  if (ImportBundleChain(kOperation, *bundle, owned, endEntity) != 0) return 1;
  if (!endEntity) return 0;
  return importSignX509Cert(container, encodeWideBase64(encodeCertificate(endEntity)));
}

int CSPOperator::importEncP7Cert(const OptText& container, const OptText& bundle, const OptText& encPrivateKey,
                                 const OptText& ukek, bool exportable, bool protect) {
  constexpr char16_t kOperation[] = u"importEncP7Cert";
  if (!container || isEmptyText(bundle) || isEmptyText(encPrivateKey) || isEmptyText(ukek)) {
    return cspFail(kOperation, 0, kParamFail, 0);
  }
  if (provider_.empty()) return cspFail(kOperation, 0, kNoProvider, 0);
  const std::u16string name = EncryptionContainer(*container, provider_);
  if (name.empty()) return cspFail(kOperation, 0, kNoContainer, 0);
  std::vector<CertContextPtr> owned;
  PCCERT_CONTEXT endEntity = nullptr;
  if (ImportBundleChain(kOperation, *bundle, owned, endEntity) != 0) return 1;
  if (!endEntity) return 0;
  return importEncX509Cert(name, encodeWideBase64(encodeCertificate(endEntity)), encPrivateKey, ukek, exportable,
                           protect);
}

}  // namespace keyhold
