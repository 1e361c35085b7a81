// CWebOperateTrellonVersionTool: registration, the operation entry, the
// dispatch of route table 4 and its handlers.
#include "operations_enroll/web_operate_trellon_version_tool.h"

#include <iterator>
#include <memory>

#include "enroll_answers.h"
#include "platform/leading_number.h"
#include "platform/percent_coding.h"
#include "service/operation_services.h"
#include "service/route_paths.h"

namespace {

constexpr const char* kCertFieldKeys[] = {"DN", "Issuer", "StartDate", "EndDate", "CertSN", "CertPurpose"};

}  // namespace

CWebOperateTrellonVersionTool::CWebOperateTrellonVersionTool() = default;

CWebOperateTrellonVersionTool::~CWebOperateTrellonVersionTool() = default;

HttpAnswer CWebOperateTrellonVersionTool::RunOperation() {
  ClearAnswer();
  const std::string provider = GetParam("CspName");
  if (!provider.empty()) m_certEnroll.setProvider(provider);
  Dispatch();
  return ReturnRequest();
}

bool CWebOperateTrellonVersionTool::Steps(const std::function<void()>& steps) {
  return RunEnrollSteps(*this, m_certEnroll, EnrollFailureForm::kKeyholdText, steps);
}

void CWebOperateTrellonVersionTool::Dispatch() {
  using route::VersionToolFunction;
  switch (static_cast<VersionToolFunction>(FunctionType())) {
    case VersionToolFunction::PelGetEVersion:
      return GetEVersion();
    case VersionToolFunction::PelGetRsaCertStore:
      return GetRsaCertStore();
    case VersionToolFunction::PelGetSm2CFCACertStore:
      return GetSm2CFCACertStore();
    case VersionToolFunction::PelGetDistinctNameKeyValuePairNumber:
      return GetDistinctNameKeyValuePairNumber();
    case VersionToolFunction::PelGetDistinctNameKeyValuePair:
      return GetDistinctNameKeyValuePair();
    case VersionToolFunction::PelCompareCertTime:
      return CompareCertTime();
    case VersionToolFunction::PelGenSecureAuthCode:
      return GenSecureAuthCode();
    case VersionToolFunction::PelGetX509CertInfo:
      return GetX509CertInfo();
    case VersionToolFunction::PelGetX509FromP7Cert:
      return GetX509FromP7Cert();
  }
}

void CWebOperateTrellonVersionTool::GetEVersion() { SetAnswer("Version", m_certEnroll.get_Version().value_or("")); }

void CWebOperateTrellonVersionTool::GetRsaCertStore() {
  SetAnswer("CertStore", m_certEnroll.get_rsaCertStore().value_or(""));
}

void CWebOperateTrellonVersionTool::GetSm2CFCACertStore() {
  SetAnswer("CertStore", m_certEnroll.get_smCFCACertStore().value_or(""));
}

void CWebOperateTrellonVersionTool::GetDistinctNameKeyValuePairNumber() {
  const std::string dn = GetParam("DN");
  // keyhold counts no pairs in an empty name (and says so by failing).
  const int count = dn.empty() ? 0 : m_certEnroll.getDistinctNameKeyValuePairNumber(dn).value_or(-1);
  SetAnswer("Count", IntToString(count));
}

void CWebOperateTrellonVersionTool::FailTool(const std::string& step, const std::string& reason) {
  // keyhold records no text for these failures, so the page reads "-1": the
  // log says why. Without keyhold the binding has logged that already.
  if (m_certEnroll.IsBound()) Services().LogBounded(GetPath() + " failed: " + reason);
  FailEnrollStep(step);
}

void CWebOperateTrellonVersionTool::GetDistinctNameKeyValuePair() {
  Steps([&] {
    const std::string dn = GetParam("DN");
    const int index = platform::LeadingNumber<int>(GetParam("Index"));
    auto pair = m_certEnroll.getDistinctNameKeyValuePair(dn, index);
    if (!pair || pair->size() < 2) {
      FailTool("getDistinctNameKeyValuePair",
               dn.empty() ? "DN is empty" : "DN has no pair at Index " + IntToString(index));
    }
    SetAnswer("Key", platform::UrlEncodeTwice((*pair)[0]));
    SetAnswer("Value", platform::UrlEncodeTwice((*pair)[1]));
  });
}

void CWebOperateTrellonVersionTool::CompareCertTime() {
  // keyhold refuses a malformed time with the answer 2; -2 stands for no
  // answer from keyhold at all.
  const auto result = m_certEnroll.compareCertTime(GetParam("CT1"), GetParam("CT2"));
  SetAnswer("RetResult", IntToString(result.value_or(m_certEnroll.IsBound() ? 2 : -2)));
}

void CWebOperateTrellonVersionTool::GenSecureAuthCode() {
  Steps([&] {
    auto code = m_certEnroll.genSecureAuthCode(GetParam("RefNo"), GetParam("AuthCode"), GetParam("P10"));
    if (!code) FailEnrollStep("genSecureAuthCode");
    SetAnswer("Data", *code);
  });
}

void CWebOperateTrellonVersionTool::GetX509CertInfo() {
  Steps([&] {
    const std::string text = GetParam("X509Cert");
    auto fields = m_certEnroll.getX509CertInfo(text);
    if (!fields || fields->size() < std::size(kCertFieldKeys)) {
      FailTool("getX509CertInfo", text.empty() ? "X509Cert is empty"
                                               : "X509Cert (" + std::to_string(text.size()) +
                                                     " bytes) is no certificate keyhold reads (PEM or Base64 of DER)");
    }
    for (size_t i = 0; i < std::size(kCertFieldKeys); ++i) SetAnswer(kCertFieldKeys[i], EncodedAnsiText((*fields)[i]));
  });
}

void CWebOperateTrellonVersionTool::GetX509FromP7Cert() {
  Steps([&] {
    const std::string bundle = GetParam("P7Cert");
    auto certificate = m_certEnroll.getX509FromP7Cert(bundle);
    if (!certificate) {
      FailTool("getX509FromP7Cert", bundle.empty() ? "P7Cert is empty"
                                                   : "P7Cert (" + std::to_string(bundle.size()) +
                                                         " bytes) holds no end-entity certificate keyhold reads: it is"
                                                         " not Base64, not a PKCS#7 certificate bundle, or holds CA"
                                                         " certificates only");
    }
    SetAnswer("Data", *certificate);
  });
}
