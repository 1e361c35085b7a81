#include "import.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include "cert_texts.h"
#include "platform/atomic_file.h"
#include "platform/capi/capi.h"
#include "platform/code_page.h"
#include "platform/last_error.h"
#include "platform/ossl_ptr.h"

namespace certmgr {
namespace {

constexpr size_t kMaxInputBytes = 16u << 20;
constexpr const char16_t* kRsaProvider = u"Microsoft Enhanced Cryptographic Provider v1.0";

struct Material {
  ossl::X509Ptr cert;
  ossl::X509StackPtr chain{sk_X509_new_null()};
  ossl::EvpPkeyPtr key;
};

int PasswordCallback(char* buffer, int size, int, void* password) {
  const auto* text = static_cast<const std::string*>(password);
  if (text->size() > static_cast<size_t>(size)) return -1;
  text->copy(buffer, text->size());
  return static_cast<int>(text->size());
}

bool ReadCertificates(const std::string& bytes, const std::string& password, Material& out, std::string& error) {
  if (bytes.find("-----BEGIN") != std::string::npos) {
    ossl::BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    while (X509* read = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
      ossl::X509Ptr cert(read);
      if (!out.cert) {
        out.cert = std::move(cert);
      } else if (sk_X509_push(out.chain.get(), cert.get()) > 0) {
        cert.release();  // the stack owns it now
      }
    }
    if (!out.cert) error = "no certificate in the PEM file";
    return static_cast<bool>(out.cert);
  }
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  out.cert.reset(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())));
  if (out.cert) return true;
  p = reinterpret_cast<const unsigned char*>(bytes.data());
  ossl::Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())));
  if (!p12) {
    error = "the file is neither a certificate (PEM or DER) nor a PKCS#12 file";
    return false;
  }
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* chain = nullptr;
  bool parsed = PKCS12_parse(p12.get(), password.c_str(), &key, &cert, &chain) == 1;
  out.key.reset(key);
  out.cert.reset(cert);
  if (chain) out.chain.reset(chain);
  if (!parsed || !out.cert) {
    error = "the PKCS#12 file cannot be opened (wrong password?)";
    return false;
  }
  return true;
}

bool ReadKey(const std::string& path, const std::string& password, ossl::EvpPkeyPtr& key, std::string& error) {
  std::string bytes;
  if (!platform::ReadWholeFile(path, bytes, kMaxInputBytes)) {
    error = "cannot read the key file " + path;
    return false;
  }
  ossl::BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  std::string copy = password;
  key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, PasswordCallback, &copy));
  OPENSSL_cleanse(copy.data(), copy.size());
  if (!key) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    key.reset(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(bytes.size())));
  }
  OPENSSL_cleanse(bytes.data(), bytes.size());
  if (!key) error = "the key file holds no private key this program can read";
  return static_cast<bool>(key);
}

std::string Der(X509* cert) {
  const std::vector<unsigned char> der = ossl::I2dToVector(i2d_X509, cert);
  return std::string(der.begin(), der.end());
}

bool AddToSystemStore(DWORD location, const char16_t* store, X509* cert, PCCERT_CONTEXT* added, std::string& error) {
  HCERTSTORE handle = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, location, store);
  std::string der = Der(cert);
  bool ok = handle && !der.empty() &&
            CertAddEncodedCertificateToStore(handle, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                             reinterpret_cast<const BYTE*>(der.data()),
                                             static_cast<DWORD>(der.size()), CERT_STORE_ADD_USE_EXISTING, added);
  if (!ok) {
    char code[16];
    std::snprintf(code, sizeof code, "%08X", GetLastError());
    std::string name;
    platform::Utf16ToMultiByte(CP_UTF8, store, name);
    error = "cannot add the certificate to the store " + name + " (error 0x" + code + ")";
  }
  CertCloseStore(handle, 0);
  return ok;
}

std::u16string DefaultContainer(PCCERT_CONTEXT cert) {
  std::string hex = Sha1Hex(cert);
  std::u16string name = u"corvane-";
  for (size_t i = 0; i < 16 && i < hex.size(); ++i) name += static_cast<char16_t>(std::tolower(hex[i]));
  return name;
}

}  // namespace

int Import(const ImportOptions& options, std::string& error, std::ostream& out) {
  std::string bytes;
  if (!platform::ReadWholeFile(options.file, bytes, kMaxInputBytes)) {
    error = "cannot read " + options.file;
    return 1;
  }
  Material material;
  bool read = ReadCertificates(bytes, options.password, material, error);
  if (read && !options.keyFile.empty()) read = ReadKey(options.keyFile, options.password, material.key, error);
  ERR_clear_error();
  if (!read) return 1;
  if (material.key && X509_check_private_key(material.cert.get(), material.key.get()) != 1) {
    ERR_clear_error();
    error = "the private key does not belong to the certificate";
    return 1;
  }
  if (options.trustRoot) capi::GrantRootStoreConsentForProcess();

  for (int i = 0; i < sk_X509_num(material.chain.get()); ++i) {
    X509* cert = sk_X509_value(material.chain.get(), i);
    bool root = X509_self_signed(cert, 0) == 1;
    if (root && !options.trustRoot) {
      out << "skipped a root certificate (add --trust-root to trust it)\n";
      continue;
    }
    if (!AddToSystemStore(options.location, root ? u"ROOT" : u"CA", cert, nullptr, error)) return 1;
    out << "added to " << (root ? "ROOT" : "CA") << "\n";
  }

  PCCERT_CONTEXT added = nullptr;
  if (!AddToSystemStore(options.location, options.store.c_str(), material.cert.get(), &added, error)) return 1;
  int result = 0;
  if (material.key || !options.container.empty()) {
    std::u16string container = options.container.empty() ? DefaultContainer(added) : options.container;
    std::u16string provider = options.provider;
    if (provider.empty()) provider = CertTypeText(added) == "SM2" ? capi::Sm2ProviderName() : kRsaProvider;
    CRYPT_KEY_PROV_INFO info{container.data(), provider.data(), PROV_RSA_FULL, 0, 0, nullptr, options.keySpec};
    if (!CertSetCertificateContextProperty(added, CERT_KEY_PROV_INFO_PROP_ID, 0, &info)) {
      error = "cannot set the key-provider property";
      result = 1;
    } else {
      out << "key-provider property: " << KeyProviderText(added) << "\n";
    }
    if (result == 0 && material.key) {
      if (capi::StorePrivateKey(provider, container, options.keySpec, material.key.get(), options.exportable)) {
        out << "private key stored in the container" << (options.exportable ? " (exportable)" : "") << "\n";
      } else {
        char code[16];
        std::snprintf(code, sizeof code, "%08X", GetLastError());
        error = std::string("cannot store the private key in its container (error 0x") + code + ")";
        result = 1;
      }
    }
  }
  if (result == 0) out << "imported " << SubjectText(added) << " (SHA1 " << Sha1Hex(added) << ")\n";
  CertFreeCertificateContext(added);
  return result;
}

}  // namespace certmgr
