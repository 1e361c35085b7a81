// The methods every keyhold family (RSA CSP, CFCA SM2 CSP, SKF token) has
// with the same arguments, on the binding of CCertEnrollCtrlBase: each calls
// the family's export <prefix><method> (rsa_csp_, sm_csp_cfca_ or sm_skf_).
// Texts are ANSI-code-page texts. A method fails (nullopt, false) when
// keyhold, its export or the handle is missing, when the export returns
// non-zero, or when anything inside raises; it never throws.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "operations_enroll/cert_enroll_ctrl_base.h"

class CCertEnrollFamily : public CCertEnrollCtrlBase {
 public:
  using Text = std::optional<std::string>;
  using List = std::optional<std::vector<std::string>>;

  List listProvider();
  std::optional<int> getCountOfCert();
  // The texts of the certificate record (as many as the family says).
  List getCertInfo(int index);
  bool createContainer(const std::string& container);
  bool deleteContainer(const std::string& container);
  Text genContainer();

 protected:
  explicit CCertEnrollFamily(std::string exportPrefix) : exportPrefix_(std::move(exportPrefix)) {}
  ~CCertEnrollFamily() override = default;

  // The family's export `method`, or nullptr.
  void* FamilyExport(const char* method) const;

 private:
  std::string exportPrefix_;
};
