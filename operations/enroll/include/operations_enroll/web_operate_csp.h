// The operation entry the two CSP route tables share (CWebOperateTrellon for
// the RSA CSP, CWebOperateTrellonSM2CFCA for the CFCA SM2 CSP), over their
// keyhold wrapper `Enroll`: RunOperation clears the answer, hands a non-empty
// "CspName" to the wrapper's setProvider, reads "Container" (converted from
// UTF-8 to the ANSI code page) into m_strContainer and runs Dispatch, the
// handler of the function type. The wrapper binds keyhold when the object is
// made and releases it when the object goes (unless the connection is
// persistent).
#pragma once

#include <functional>
#include <string>

#include "operations_enroll/enroll_steps.h"
#include "service/web_server_base.h"

template <class Enroll>
class CWebOperateCsp : public CWebServerBase {
 public:
  HttpAnswer RunOperation() override;

 protected:
  // Runs the handler of FunctionType().
  virtual void Dispatch() = 0;
  // Runs steps in the failure form; "errorCode" "0" after them.
  bool Steps(EnrollFailureForm form, const std::function<void()>& steps);

  Enroll m_certEnroll;
  std::string m_strContainer;
};
