// The methods the two CSP families (RSA CSP and CFCA SM2 CSP) share beyond
// those of every family: choosing the CSP and deleting a container of a
// named CSP. Failure values as in CCertEnrollFamily.
#pragma once

#include <string>

#include "operations_enroll/cert_enroll_family.h"

class CCertEnrollCspFamily : public CCertEnrollFamily {
 public:
  // Chooses the CSP for the calls that follow (result not reported).
  void setProvider(const std::string& name);
  bool delContainer(const std::string& provider, const std::string& container);

 protected:
  using CCertEnrollFamily::CCertEnrollFamily;
  ~CCertEnrollCspFamily() override = default;
};
