#include "import_input.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <cstring>
#include <utility>
#include <vector>

namespace certmgr {
namespace {

using AskPassword = bool (*)(std::string& out);

struct PasswordSource {
  std::string* password;
  AskPassword ask;  // null when the password came with the command (perhaps empty)
  bool asked = false;
  bool needed = false;  // a PEM key asked for a password

  // Nothing came with the command and nothing was typed: no password to call wrong.
  bool NoneGiven() const { return ask != nullptr && password->empty(); }
  // The reason a password-protected item could not be opened.
  std::string Refusal(const std::string& item) const {
    if (NoneGiven())
      return item + " needs a password and none was given (give it with --password-file or --password-env, "
                    "or type it on a terminal)";
    return "wrong password for " + item;
  }
};

int PemPassword(char* buffer, int size, int, void* data) {
  auto* source = static_cast<PasswordSource*>(data);
  source->needed = true;
  if (source->password->empty() && source->ask && !source->asked) {
    source->asked = true;
    source->ask(*source->password);
  }
  const std::string& text = *source->password;
  if (text.size() > static_cast<size_t>(size)) return -1;
  text.copy(buffer, text.size());
  return static_cast<int>(text.size());
}

bool ReasonMentionsUnsupported() {
  unsigned long error = 0;
  while ((error = ERR_get_error()) != 0) {
    const char* reason = ERR_reason_error_string(error);
    if (reason && std::strstr(reason, "unsupported") != nullptr) return true;
  }
  return false;
}

std::string AlgorithmName(const X509_ALGOR* algorithm) {
  const ASN1_OBJECT* oid = nullptr;
  X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
  char text[128] = {};
  int nid = OBJ_obj2nid(oid);
  if (nid != NID_undef) return OBJ_nid2ln(nid);
  OBJ_obj2txt(text, sizeof text, oid, 1);
  return text;
}

ossl::X509Ptr DecodeCertificate(const unsigned char* der, long length) {
  const unsigned char* p = der;
  ossl::X509Ptr cert(d2i_X509(nullptr, &p, length));
  if (cert && p != der + length) cert.reset();
  return cert;
}

// The certificates of a PKCS#7 SignedData (a .p7b bundle); false when the
// bytes are not one.
bool ReadBundle(const unsigned char* der, long length, ImportMaterial& out) {
  const unsigned char* p = der;
  ossl::Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, length));
  if (!p7 || p != der + length || !PKCS7_type_is_signed(p7.get())) return false;
  STACK_OF(X509)* certs = p7->d.sign->cert;
  for (int i = 0; i < sk_X509_num(certs); ++i) {
    X509* cert = sk_X509_value(certs, i);
    if (sk_X509_push(out.others.get(), cert) > 0) X509_up_ref(cert);
  }
  return true;
}

bool AddKey(ossl::EvpPkeyPtr key, ImportMaterial& out, std::string& error) {
  if (out.key) {
    error = "the file holds more than one private key";
    return false;
  }
  out.key = std::move(key);
  return true;
}

// Every block of a PEM file; a damaged block or an unknown kind refuses the file.
bool ReadPem(const std::string& bytes, PasswordSource& source, ImportMaterial& out, bool& plainCertificates,
             std::string& error) {
  ossl::BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (!bio) {
    error = "out of memory";
    return false;
  }
  int certificates = 0;
  for (int block = 1;; ++block) {
    char* rawName = nullptr;
    char* rawHeader = nullptr;
    unsigned char* rawData = nullptr;
    long length = 0;
    ERR_clear_error();
    if (PEM_read_bio(bio.get(), &rawName, &rawHeader, &rawData, &length) != 1) {
      const unsigned long last = ERR_peek_last_error();
      if (ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE) break;
      error = "block " + std::to_string(block) + " of the PEM file is damaged";
      return false;
    }
    ossl::OpensslTextPtr name(rawName), header(rawHeader);
    ossl::OpensslBytesPtr data(rawData);
    const std::string kind = name.get();
    if (kind == "CERTIFICATE" || kind == "X509 CERTIFICATE") {
      ++certificates;
      ossl::X509Ptr cert = DecodeCertificate(data.get(), length);
      if (!cert) {
        error = "certificate " + std::to_string(certificates) + " of the PEM file is damaged";
        return false;
      }
      if (sk_X509_push(out.others.get(), cert.get()) > 0) cert.release();
    } else if (kind == "PKCS7") {
      if (!ReadBundle(data.get(), length, out)) {
        error = "the PKCS#7 bundle in the PEM file is damaged";
        return false;
      }
      plainCertificates = false;
    } else if (kind == "PRIVATE KEY" || kind == "ENCRYPTED PRIVATE KEY" || kind == "RSA PRIVATE KEY" ||
               kind == "EC PRIVATE KEY") {
      ossl::BioPtr one(BIO_new(BIO_s_mem()));
      if (!one || PEM_write_bio(one.get(), name.get(), header.get(), data.get(), length) <= 0) {
        error = "out of memory";
        return false;
      }
      ossl::EvpPkeyPtr key(PEM_read_bio_PrivateKey(one.get(), nullptr, PemPassword, &source));
      OPENSSL_cleanse(data.get(), static_cast<size_t>(length));
      if (!key) {
        error = kind == "ENCRYPTED PRIVATE KEY" || std::strstr(header.get(), "ENCRYPTED") != nullptr
                    ? source.Refusal("the encrypted private key")
                    : "the private key in the PEM file is damaged";
        return false;
      }
      if (!AddKey(std::move(key), out, error)) return false;
    } else if (kind != "EC PARAMETERS") {
      error = "the PEM file holds a \"" + kind + "\", which is not imported";
      return false;
    }
  }
  ERR_clear_error();
  if (sk_X509_num(out.others.get()) == 0) {
    error = "no certificate in the PEM file";
    return false;
  }
  return true;
}

bool VerifyMac(PKCS12* p12, const std::string& password) {
  return PKCS12_verify_mac(p12, password.c_str(), static_cast<int>(password.size())) == 1 ||
         (password.empty() && PKCS12_verify_mac(p12, nullptr, 0) == 1);
}

// Opens a PKCS#12 file bag by bag, so that a failure can be named.
bool ReadPkcs12(PKCS12* p12, PasswordSource& source, ImportMaterial& out, std::string& error) {
  std::string& password = *source.password;
  if (PKCS12_mac_present(p12) == 1 && !VerifyMac(p12, password)) {
    bool retried = false;
    if (password.empty() && source.ask && !source.asked) {
      source.asked = true;
      retried = source.ask(password) && VerifyMac(p12, password);
    }
    if (!retried) {
      if (ReasonMentionsUnsupported()) {
        const X509_ALGOR* macAlgorithm = nullptr;
        PKCS12_get0_mac(nullptr, &macAlgorithm, nullptr, nullptr, p12);
        error = "the PKCS#12 file uses an unsupported algorithm (" +
                (macAlgorithm ? AlgorithmName(macAlgorithm) : std::string("its MAC")) + ")";
      } else {
        error = source.Refusal("the PKCS#12 file");
      }
      return false;
    }
  }
  const char* pass = password.c_str();
  const int passLength = static_cast<int>(password.size());
  ossl::Pkcs7StackPtr safes(PKCS12_unpack_authsafes(p12));
  if (!safes) {
    error = "the PKCS#12 file is damaged";
    return false;
  }
  std::vector<std::pair<std::string, X509*>> certsById;  // local key id -> certificate (owned by `others`)
  std::string keyId;
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* safe = sk_PKCS7_value(safes.get(), i);
    ossl::SafeBagStackPtr bags;
    const int type = OBJ_obj2nid(safe->type);
    if (type == NID_pkcs7_data) {
      bags.reset(PKCS12_unpack_p7data(safe));
    } else if (type == NID_pkcs7_encrypted) {
      bags.reset(PKCS12_unpack_p7encdata(safe, pass, passLength));
      if (!bags) {
        error = "the PKCS#12 file uses an unsupported algorithm (" +
                AlgorithmName(safe->d.encrypted->enc_data->algorithm) + ")";
        return false;
      }
    }
    if (!bags) {
      error = "the PKCS#12 file is damaged";
      return false;
    }
    for (int b = 0; b < sk_PKCS12_SAFEBAG_num(bags.get()); ++b) {
      const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), b);
      const ASN1_TYPE* idAttribute = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
      std::string id;
      if (idAttribute && idAttribute->type == V_ASN1_OCTET_STRING) {
        id.assign(reinterpret_cast<const char*>(idAttribute->value.octet_string->data),
                  static_cast<size_t>(idAttribute->value.octet_string->length));
      }
      const int bagType = PKCS12_SAFEBAG_get_nid(bag);
      switch (bagType) {
        case NID_certBag: {
          ossl::X509Ptr cert(PKCS12_SAFEBAG_get1_cert(bag));
          if (!cert) {
            error = "a certificate of the PKCS#12 file is damaged";
            return false;
          }
          if (!id.empty()) certsById.emplace_back(id, cert.get());
          if (sk_X509_push(out.others.get(), cert.get()) > 0) cert.release();
          break;
        }
        case NID_pkcs8ShroudedKeyBag:
        case NID_keyBag: {
          // A shrouded key is decrypted first; a plain one is read as it stands.
          ossl::Pkcs8PrivKeyInfoPtr decrypted;
          if (bagType == NID_pkcs8ShroudedKeyBag) {
            decrypted.reset(PKCS12_decrypt_skey(bag, pass, passLength));
            if (!decrypted) {
              const X509_ALGOR* algorithm = nullptr;
              X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
              error = "the PKCS#12 file uses an unsupported algorithm (" + AlgorithmName(algorithm) + ")";
              return false;
            }
          }
          ossl::EvpPkeyPtr key(EVP_PKCS82PKEY(decrypted ? decrypted.get() : PKCS12_SAFEBAG_get0_p8inf(bag)));
          if (!key) {
            error = "the private key of the PKCS#12 file is of a kind this program cannot read";
            return false;
          }
          if (!AddKey(std::move(key), out, error)) return false;
          keyId = id;
          break;
        }
        default:
          break;  // secrets, CRLs and nested bags are not imported
      }
    }
  }
  ERR_clear_error();
  // The key's certificate: the one with its local key id, else the one whose public key it is.
  if (out.key && !keyId.empty()) {
    for (const auto& [id, cert] : certsById) {
      if (id == keyId && X509_check_private_key(cert, out.key.get()) == 1) {
        X509_up_ref(cert);
        out.cert.reset(cert);
        break;
      }
    }
  }
  ERR_clear_error();
  if (sk_X509_num(out.others.get()) == 0) {
    error = "no certificate in the PKCS#12 file";
    return false;
  }
  return true;
}

// Moves the certificate that belongs to the key (or, for a plain certificate
// file, the first) from `others` to `cert`.
bool ChooseCertificate(ImportMaterial& out, bool plainCertificates, std::string& error) {
  if (out.cert) {
    for (int i = 0; i < sk_X509_num(out.others.get()); ++i) {
      if (X509_cmp(sk_X509_value(out.others.get(), i), out.cert.get()) == 0) {
        ossl::X509Ptr dropped(sk_X509_delete(out.others.get(), i));  // the stack's own reference
        break;
      }
    }
    return true;
  }
  if (out.key) {
    for (int i = 0; i < sk_X509_num(out.others.get()); ++i) {
      if (X509_check_private_key(sk_X509_value(out.others.get(), i), out.key.get()) == 1) {
        out.cert.reset(sk_X509_delete(out.others.get(), i));
        ERR_clear_error();
        return true;
      }
    }
    ERR_clear_error();
    error = "no certificate in the file belongs to its private key";
    return false;
  }
  if (plainCertificates) out.cert.reset(sk_X509_shift(out.others.get()));
  return true;
}

}  // namespace

bool ReadImportFile(const std::string& bytes, std::string& password, AskPassword ask, ImportMaterial& out,
                    std::string& error) {
  PasswordSource source{&password, ask};
  bool plainCertificates = true;
  bool read = false;
  if (bytes.find("-----BEGIN") != std::string::npos) {
    read = ReadPem(bytes, source, out, plainCertificates, error);
  } else {
    const auto* der = reinterpret_cast<const unsigned char*>(bytes.data());
    const long length = static_cast<long>(bytes.size());
    if (ossl::X509Ptr cert = DecodeCertificate(der, length)) {
      read = sk_X509_push(out.others.get(), cert.get()) > 0;
      if (read) cert.release();
    } else if (ReadBundle(der, length, out)) {
      plainCertificates = false;
      read = true;
      if (sk_X509_num(out.others.get()) == 0) {
        error = "the PKCS#7 bundle holds no certificate";
        read = false;
      }
    } else {
      const unsigned char* p = der;
      ossl::Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, length));
      if (!p12) {
        error = "the file is neither a certificate (PEM or DER), a PKCS#7 bundle nor a PKCS#12 file";
      } else {
        read = ReadPkcs12(p12.get(), source, out, error);
        plainCertificates = false;
      }
    }
  }
  ERR_clear_error();
  return read && ChooseCertificate(out, plainCertificates, error);
}

bool ReadKeyFile(const std::string& bytes, std::string& password, AskPassword ask, ossl::EvpPkeyPtr& key,
                 std::string& error) {
  PasswordSource source{&password, ask};
  ossl::BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (bio) key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, PemPassword, &source));
  if (!key) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    key.reset(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(bytes.size())));
  }
  ERR_clear_error();
  if (!key)
    error = source.needed ? source.Refusal("the encrypted key file")
                          : "the key file holds no private key this program can read";
  return static_cast<bool>(key);
}

std::string SupportedKeyType(EVP_PKEY* key, std::string& description) {
  char group[64] = {};
  size_t length = 0;
  const bool hasGroup = EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                                       &length) == 1;
  ERR_clear_error();
  if (EVP_PKEY_is_a(key, "RSA")) return "RSA";
  if (EVP_PKEY_is_a(key, "SM2") || (EVP_PKEY_is_a(key, "EC") && hasGroup && std::strcmp(group, "SM2") == 0))
    return "SM2";
  const char* type = EVP_PKEY_get0_type_name(key);
  description = type ? type : "unknown";
  if (hasGroup) description += std::string(" ") + group;
  return "";
}

}  // namespace certmgr
