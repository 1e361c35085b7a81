// keyhold's CFCA SM2 CSP family (exports sm_csp_cfca_*), on the binding of
// CCertEnrollCtrlBase; the methods it shares with the other families are
// CCertEnrollCspFamily's, its getCertInfo answers eight texts: provider,
// container, subject, issuer, start, end, serial, key spec. Texts are
// ANSI-code-page texts except the distinguished names of the two request
// methods, which are UTF-8. Failure values as in CCertEnrollRSACSP: nullopt
// or false when keyhold, its export or the handle is missing, when the export
// returns non-zero, or when anything inside raises; the two imports also fail
// on a keyhold failure text (read, logged and so left empty).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "operations_enroll/cert_enroll_csp_family.h"

class CCertEnrollSM2CSPCFCA : public CCertEnrollCspFamily {
 public:
  using Text = std::optional<std::string>;
  using List = std::optional<std::vector<std::string>>;

  CCertEnrollSM2CSPCFCA() : CCertEnrollCspFamily("sm_csp_cfca_") {}
  ~CCertEnrollSM2CSPCFCA() override = default;

  // [container, request, exchange public key].
  List genContainerP10Encpubkey(const std::string& dn);
  // [request, exchange public key].
  List genP10Encpubkey(const std::string& container, const std::string& dn);
  bool importSignX509Cert(const std::string& container, const std::string& certificate);
  bool importEncX509Cert(const std::string& container, const std::string& certificate,
                         const std::string& encryptedPrivateKey);
  Text signData(const std::string& container, const std::string& data);
};
