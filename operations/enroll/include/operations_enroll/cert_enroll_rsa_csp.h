// keyhold's RSA CSP family (exports rsa_csp_*), on the binding of
// CCertEnrollCtrlBase; the methods it shares with the other families are
// CCertEnrollCspFamily's, its getCertInfo answers eight texts: provider,
// container, subject, issuer, start, end, serial, key spec. Texts are
// ANSI-code-page texts except the distinguished names of the two request
// methods, which are UTF-8. A method fails (nullopt, false) when keyhold, its
// export or the handle is missing, when the export returns non-zero, or when
// anything inside raises. The four imports also fail when keyhold recorded a
// failure text (which they read, log and so leave empty).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "operations_enroll/cert_enroll_csp_family.h"

class CCertEnrollRSACSP : public CCertEnrollCspFamily {
 public:
  using Text = std::optional<std::string>;
  using List = std::optional<std::vector<std::string>>;

  CCertEnrollRSACSP() : CCertEnrollCspFamily("rsa_csp_") {}
  ~CCertEnrollRSACSP() override = default;

  // [container, request]. The protection flag goes as 1 or 0.
  List genContainerP10(bool sign, int keySize, const std::string& dn, const std::string& digest,
                       const std::string& publicKeyAlgOid, const std::string& signAlgOid, bool exportable,
                       bool userProtected);
  Text genP10(const std::string& container, bool sign, int keySize, const std::string& dn,
              const std::string& digest, const std::string& publicKeyAlgOid, const std::string& signAlgOid,
              bool exportable, bool userProtected);
  Text genEncKeyPair();
  bool delEncKeyPair();
  bool importX509CertToStore(const std::string& certificate, bool root);
  bool delX509CertInStore(const std::string& issuer, const std::string& serial);
  bool importSignX509Cert(const std::string& container, const std::string& certificate);
  bool importEncX509Cert(const std::string& container, const std::string& certificate,
                         const std::string& encryptedPrivateKey, const std::string& keyEncryptionKey,
                         bool exportable, bool userProtected);
  bool importSignP7Cert(const std::string& container, const std::string& bundle);
  bool importEncP7Cert(const std::string& container, const std::string& bundle,
                       const std::string& encryptedPrivateKey, const std::string& keyEncryptionKey,
                       bool exportable, bool userProtected);
  Text exportSignX509Cert(const std::string& container);
  Text exportEncX509Cert(const std::string& container);
  Text exportPfxCert(const std::string& issuer, const std::string& serial, const std::string& password,
                     bool saveAs);
  Text exportContainerPfxCert(const std::string& container, bool signCert, const std::string& password,
                              bool saveAs);
  Text signData(const std::string& container, const std::string& data, const std::string& digest);
  // True only when keyhold reports the signature valid.
  bool verifySignData(const std::string& container, const std::string& data, const std::string& digest,
                      const std::string& signature);
  Text encryptData(const std::string& container, const std::string& plain);
  Text decryptData(const std::string& container, const std::string& cipher);
};
