// The operation entry of the two CSP route tables.
#include "operations_enroll/web_operate_csp.h"

#include "operations_enroll/cert_enroll_rsa_csp.h"
#include "operations_enroll/cert_enroll_sm2_csp_cfca.h"
#include "platform/code_page_text.h"

template <class Enroll>
HttpAnswer CWebOperateCsp<Enroll>::RunOperation() {
  ClearAnswer();
  const std::string provider = GetParam("CspName");
  if (!provider.empty()) m_certEnroll.setProvider(provider);
  m_strContainer = GetParam("Container");
  if (!m_strContainer.empty()) platform::Utf8ToAnsi(m_strContainer, m_strContainer);
  Dispatch();
  return ReturnRequest();
}

template <class Enroll>
bool CWebOperateCsp<Enroll>::Steps(EnrollFailureForm form, const std::function<void()>& steps) {
  return RunEnrollSteps(*this, m_certEnroll, form, steps);
}

template class CWebOperateCsp<CCertEnrollRSACSP>;
template class CWebOperateCsp<CCertEnrollSM2CSPCFCA>;
