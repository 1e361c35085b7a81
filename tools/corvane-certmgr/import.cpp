#include "import.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <vector>

#include "cert_texts.h"
#include "import_input.h"
#include "platform/atomic_file.h"
#include "platform/capi/capi.h"
#include "platform/capi/capi_handles.h"
#include "platform/code_page.h"
#include "platform/last_error.h"
#include "platform/ossl_ptr.h"
#include "platform/registry.h"
#include "platform/win_errors.h"

namespace certmgr {
namespace {

constexpr size_t kMaxInputBytes = 16u << 20;
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
constexpr const char16_t* kRsaProvider = u"Microsoft Enhanced Cryptographic Provider v1.0";

std::string Utf8(const std::u16string& text) {
  std::string out;
  platform::Utf16ToMultiByte(CP_UTF8, text, out);
  return out;
}

std::string Hex32(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

std::string Der(X509* cert) {
  const std::vector<unsigned char> der = ossl::I2dToVector(i2d_X509, cert);
  return std::string(der.begin(), der.end());
}

std::string Subject(X509* cert) {
  char text[256] = {};
  X509_NAME_oneline(X509_get_subject_name(cert), text, sizeof text);
  return text;
}

using platform::CertContextPtr;

CertContextPtr ContextOf(const std::string& der) {
  return CertContextPtr(CertCreateCertificateContext(kEncoding, reinterpret_cast<const BYTE*>(der.data()),
                                                     static_cast<DWORD>(der.size())));
}

std::string RootConsentHint() {
  return "adding to the ROOT store needs --trust-root, or AllowRootStoreAdd=dword:00000001 in section "
         "[Software\\Corvane\\CertStore] of " +
         platform::Registry::FilePath(platform::RegistryHive::CurrentUser);
}

// What a named container holds for the key spec, against the certificate's key.
enum class ContainerState { Absent, NoKey, SameKey, OtherKey };

ContainerState InspectContainer(const std::u16string& provider, const std::u16string& container, DWORD keySpec,
                                const CERT_PUBLIC_KEY_INFO& certificateKey) {
  platform::ProviderHandle held;
  if (!CryptAcquireContextW(held.out(), container.c_str(), provider.c_str(), PROV_RSA_FULL, 0))
    return ContainerState::Absent;
  const HCRYPTPROV prov = held.get();
  DWORD size = 0;
  ContainerState state = ContainerState::NoKey;
  if (CryptExportPublicKeyInfo(prov, keySpec, X509_ASN_ENCODING, nullptr, &size)) {
    std::vector<uint64_t> buffer((size + 7) / 8);
    auto* info = reinterpret_cast<CERT_PUBLIC_KEY_INFO*>(buffer.data());
    if (CryptExportPublicKeyInfo(prov, keySpec, X509_ASN_ENCODING, info, &size)) {
      state = CertComparePublicKeyInfo(X509_ASN_ENCODING, info, &certificateKey) ? ContainerState::SameKey
                                                                                   : ContainerState::OtherKey;
    }
  }
  return state;
}

void DeleteContainer(const std::u16string& provider, const std::u16string& container) {
  HCRYPTPROV prov = 0;
  CryptAcquireContextW(&prov, container.c_str(), provider.c_str(), PROV_RSA_FULL, CRYPT_DELETEKEYSET);
}

// The writes of one import, taken back when a later one fails.
class Transaction {
 public:
  explicit Transaction(DWORD location) : location_(location) {}
  ~Transaction() {
    if (!committed_) RollBack();
  }

  // Adds a certificate (keeping one already there); `added` gets the store's context when asked.
  bool Add(const std::u16string& store, const std::string& der, CertContextPtr* added, std::string& error) {
    platform::StoreHandle handle(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location_, store.c_str()));
    if (!handle) {
      error = "cannot open the store " + Utf8(store) + " (error " + Hex32(GetLastError()) + ")";
      return false;
    }
    auto context = ContextOf(der);
    bool present = false;
    if (context) {
      const CertContextPtr found(
          CertFindCertificateInStore(handle.get(), kEncoding, 0, CERT_FIND_EXISTING, context.get(), nullptr));
      present = found != nullptr;
    }
    CertContextPtr result;
    const bool ok = context && CertAddEncodedCertificateToStore(handle.get(), kEncoding,
                                                                reinterpret_cast<const BYTE*>(der.data()),
                                                                static_cast<DWORD>(der.size()),
                                                                CERT_STORE_ADD_USE_EXISTING, result.out());
    const DWORD code = GetLastError();
    handle.reset();
    if (!ok) {
      error = code == 0x800704C7u ? RootConsentHint()
                                  : "cannot add the certificate to the store " + Utf8(store) + " (error " +
                                        Hex32(code) + ")";
      return false;
    }
    if (!present) added_.push_back({store, der});
    if (added) *added = std::move(result);
    return true;
  }

  // A container this import created, to be deleted again on failure.
  void CreatedContainer(const std::u16string& provider, const std::u16string& container) {
    provider_ = provider;
    container_ = container;
  }

  void Commit() { committed_ = true; }

 private:
  struct Added {
    std::u16string store;
    std::string der;
  };

  void RollBack() {
    for (auto it = added_.rbegin(); it != added_.rend(); ++it) {
      const platform::StoreHandle handle(
          CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location_, it->store.c_str()));
      auto context = ContextOf(it->der);
      PCCERT_CONTEXT found =
          handle && context
              ? CertFindCertificateInStore(handle.get(), kEncoding, 0, CERT_FIND_EXISTING, context.get(), nullptr)
              : nullptr;
      if (found) CertDeleteCertificateFromStore(found);  // frees the context too
    }
    if (!container_.empty()) DeleteContainer(provider_, container_);
  }

  DWORD location_;
  std::vector<Added> added_;
  std::u16string provider_, container_;
  bool committed_ = false;
};

std::u16string DefaultContainer(PCCERT_CONTEXT cert) {
  std::string hex = Sha1Hex(cert);
  std::u16string name = u"corvane-";
  for (size_t i = 0; i < 16 && i < hex.size(); ++i) name += static_cast<char16_t>(std::tolower(hex[i]));
  return name;
}

bool IsRootStore(const std::u16string& name) {
  if (name.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    char16_t c = name[i] >= u'a' && name[i] <= u'z' ? static_cast<char16_t>(name[i] - 32) : name[i];
    if (c != u"ROOT"[i]) return false;
  }
  return true;
}

struct Placement {
  X509* cert;
  std::u16string store;
};

}  // namespace

int Import(ImportOptions& options, std::string& error, std::ostream& out) {
  if (!capi::IsValidStoreName(options.store)) {
    error = "\"" + Utf8(options.store) + "\" is not a valid store name";
    return 1;
  }
  std::string bytes;
  if (!platform::ReadWholeFile(options.file, bytes, kMaxInputBytes)) {
    error = "cannot read " + options.file + " (missing, not a file, or over 16 MiB)";
    return 1;
  }
  ImportMaterial material;
  bool read = ReadImportFile(bytes, options.password, options.askPassword, material, error);
  OPENSSL_cleanse(bytes.data(), bytes.size());
  if (!read) return 1;
  if (!options.keyFile.empty()) {
    if (material.key) {
      error = "the file holds a private key already; leave out --key";
      return 1;
    }
    std::string keyBytes;
    if (!platform::ReadWholeFile(options.keyFile, keyBytes, kMaxInputBytes)) {
      error = "cannot read the key file " + options.keyFile;
      return 1;
    }
    read = ReadKeyFile(keyBytes, options.password, options.askPassword, material.key, error);
    OPENSSL_cleanse(keyBytes.data(), keyBytes.size());
    if (!read) return 1;
    if (!material.cert) {
      error = "a key needs its certificate; the file is a bundle";
      return 1;
    }
    if (X509_check_private_key(material.cert.get(), material.key.get()) != 1) {
      ERR_clear_error();
      error = "the private key does not belong to the certificate";
      return 1;
    }
  }
  const bool machine = options.location == CERT_SYSTEM_STORE_LOCAL_MACHINE;
  const bool withKey = material.key || !options.container.empty();
  if (withKey && !material.cert) {
    error = "--container needs a certificate; the file is a bundle";
    return 1;
  }
  if (machine && withKey) {
    error = "machine-wide stores take no private keys (there are no machine key sets): import without --machine";
    return 1;
  }
  if (material.key) {
    std::string description;
    if (SupportedKeyType(material.key.get(), description).empty()) {
      error = "unsupported key type " + description + " (RSA and SM2 keys can be stored)";
      return 1;
    }
  }
  if (options.trustRoot) capi::GrantRootStoreConsentForProcess();
  const bool rootAllowed = machine || capi::RootStoreConsentGiven();

  // Where every certificate goes.
  std::vector<Placement> placements;
  for (int i = 0; i < sk_X509_num(material.others.get()); ++i) {
    X509* cert = sk_X509_value(material.others.get(), i);
    if (X509_self_signed(cert, 0) == 1) {
      if (!rootAllowed) {
        out << "skipped the root certificate " << Subject(cert) << " (add --trust-root to trust it)\n";
        continue;
      }
      placements.push_back({cert, u"ROOT"});
    } else {
      placements.push_back({cert, X509_check_ca(cert) > 0 ? u"CA" : options.store});
    }
  }
  ERR_clear_error();
  if (material.cert) placements.push_back({material.cert.get(), options.store});
  for (const Placement& placement : placements) {
    const std::string der = Der(placement.cert);
    if (der.size() > capi::kMaxStoreCertificateBytes) {
      error = "the certificate " + Subject(placement.cert) + " is larger than the stores' limit of 1 MiB";
      return 1;
    }
    if (IsRootStore(placement.store) && !rootAllowed) {
      error = RootConsentHint();
      return 1;
    }
  }

  // The key's container: free, or holding this very key.
  std::u16string container, provider;
  ContainerState containerState = ContainerState::Absent;
  CertContextPtr certContext;
  if (withKey) {
    certContext = ContextOf(Der(material.cert.get()));
    if (!certContext) {
      error = "the certificate cannot be decoded";
      return 1;
    }
    container = options.container.empty() ? DefaultContainer(certContext.get()) : options.container;
    provider = options.provider;
    if (provider.empty()) provider = CertTypeText(certContext.get()) == "SM2" ? capi::Sm2ProviderName() : kRsaProvider;
    containerState =
        InspectContainer(provider, container, options.keySpec, certContext->pCertInfo->SubjectPublicKeyInfo);
    if (containerState == ContainerState::OtherKey) {
      error = "the container " + Utf8(container) + " holds another key; name a free container with --container";
      return 1;
    }
    if (!material.key && containerState != ContainerState::SameKey) {
      error = "the container " + Utf8(container) + " holds no key of this certificate (give the key with --key)";
      return 1;
    }
  }

  // Now the writes; a failure takes back what this import added.
  Transaction transaction(options.location);
  CertContextPtr added;
  for (const Placement& placement : placements) {
    const bool main = placement.cert == material.cert.get();
    if (!transaction.Add(placement.store, Der(placement.cert), main ? &added : nullptr, error)) return 1;
    if (!main) out << "added " << Subject(placement.cert) << " to " << Utf8(placement.store) << "\n";
  }
  if (withKey) {
    if (material.key && containerState != ContainerState::SameKey) {
      if (!capi::StorePrivateKey(provider, container, options.keySpec, material.key.get(), options.exportable)) {
        error = "cannot store the private key in its container (error " + Hex32(GetLastError()) + ")";
        return 1;
      }
      if (containerState == ContainerState::Absent) transaction.CreatedContainer(provider, container);
      out << "private key stored in the container" << (options.exportable ? " (exportable)" : "") << "\n";
    }
    CRYPT_KEY_PROV_INFO info{container.data(), provider.data(), PROV_RSA_FULL, 0, 0, nullptr, options.keySpec};
    if (!CertSetCertificateContextProperty(added.get(), CERT_KEY_PROV_INFO_PROP_ID, 0, &info)) {
      error = "cannot set the key-provider property (error " + Hex32(GetLastError()) + ")";
      return 1;
    }
    out << "key-provider property: " << KeyProviderText(added.get()) << "\n";
  }
  transaction.Commit();
  if (added) out << "imported " << SubjectText(added.get()) << " (SHA1 " << Sha1Hex(added.get()) << ")\n";
  return 0;
}

}  // namespace certmgr
