// What an import file holds: a PKCS#12 file, a certificate (PEM or DER), a
// PEM file of certificates and keys, or a PKCS#7 certificate bundle (.p7b,
// PEM or DER). A file that cannot be read whole is refused whole, with the
// reason in words.
#pragma once

#include <string>

#include "platform/ossl_ptr.h"

namespace certmgr {

struct ImportMaterial {
  ossl::X509Ptr cert;                                 // the certificate its key belongs to, if any
  ossl::X509StackPtr others{sk_X509_new_null()};      // every other certificate of the file
  ossl::EvpPkeyPtr key;                               // the private key, if the file holds one
};

// Reads `bytes` (the file's content); `password` opens PKCS#12 files and
// encrypted keys. `askPassword` is called once when a password is needed and
// none was given (it may return "" to decline). False with `error` set.
bool ReadImportFile(const std::string& bytes, std::string& password, bool (*askPassword)(std::string& out),
                    ImportMaterial& out, std::string& error);

// Reads a separate key file (PEM, possibly encrypted, or DER).
bool ReadKeyFile(const std::string& bytes, std::string& password, bool (*askPassword)(std::string& out),
                 ossl::EvpPkeyPtr& key, std::string& error);

// "RSA", "SM2", or a description of a key type the stores cannot hold ("").
std::string SupportedKeyType(EVP_PKEY* key, std::string& description);

}  // namespace certmgr
