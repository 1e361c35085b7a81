// Route table 1: the CSP names, the number of key-bound certificates and the
// description of one of them.
#include "corvane/failure.h"
#include "operations_enroll/web_operate_trellon.h"
#include "platform/code_page_text.h"
#include "platform/leading_number.h"
#include "platform/percent_coding.h"
#include "service/answer_text.h"

using corvane::ErrorCode;

namespace {

constexpr const char* kCertInfoKeys[] = {"Provider", "Container", "DN",     "Issuer",
                                         "StartDate", "EndDate",  "CertSN", "CertPurpose"};

}  // namespace

void CWebOperateTrellon::GetRsaCspListProvider() {
  const auto names = m_certEnroll.listProvider();
  std::string body = "[";
  if (names) {
    for (size_t i = 0; i < names->size(); ++i) {
      if (i > 0) body += ",";
      body += "{\"Provider\":\"" + JsonEscape((*names)[i]) + "\"}";
    }
  }
  body += "]";
  SetRawAnswer(body);
}

void CWebOperateTrellon::GetRsaCspCountOfCert() {
  SetAnswer("CertCount", IntToString(m_certEnroll.getCountOfCert().value_or(-1)));
}

void CWebOperateTrellon::GetRsaCspCertInfo() {
  Steps(EnrollFailureForm::kRecordedCode, [&] {
    const int index = platform::LeadingNumber<int>(GetParam("CertIndex"));
    const auto count = m_certEnroll.getCountOfCert();
    if (!count) FailEnrollStep("getCountOfCert");
    if (index < 0 || index >= *count) corvane::Fail(ErrorCode::kBadSwitchValue, "certificate index out of range");
    auto items = m_certEnroll.getCertInfo(index);
    if (!items || items->size() < std::size(kCertInfoKeys)) FailEnrollStep("getCertInfo");
    for (size_t i = 0; i < std::size(kCertInfoKeys); ++i) {
      std::string text = (*items)[i];
      platform::AnsiToUtf8(text, text);
      SetAnswer(kCertInfoKeys[i], platform::UrlEncodeTwice(text));
    }
  });
}
