// Import of a PKCS#12 file, a certificate (PEM or DER, with an optional
// private key in the file or beside it), or a certificate bundle (.p7b, PEM
// or DER) into the system stores.
//
// The certificate its key belongs to (or, for a plain certificate file, the
// first) goes to the chosen store, with its key-provider property when a key
// comes with it or a container is named; other certificates go to CA,
// self-signed ones to ROOT when the user confirmed that with --trust-root,
// end-entity certificates of a bundle to the chosen store.
//
// Everything is checked before anything is written: the key type (RSA or
// SM2), that the key belongs to the certificate, that a named container is
// free or holds this very key, the size limit of the stores, the ROOT
// consent. A failure while writing takes back what this import added.
#pragma once

#include <ostream>
#include <string>

#include "platform/capi/capi_types.h"

namespace certmgr {

struct ImportOptions {
  DWORD location = CERT_SYSTEM_STORE_CURRENT_USER;
  std::u16string store = u"MY";
  std::string file;
  std::string keyFile;
  std::string password;  // of the PKCS#12 file or the key file
  bool (*askPassword)(std::string& out) = nullptr;  // asks when none was given
  std::u16string container;
  std::u16string provider;
  DWORD keySpec = AT_SIGNATURE;
  bool trustRoot = false;
  bool exportable = false;  // the stored private key may be exported again
};

// 0 on success; otherwise 1 with `error` set. Progress lines go to `out`.
int Import(ImportOptions& options, std::string& error, std::ostream& out);

}  // namespace certmgr
