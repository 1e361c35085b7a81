// CWebOperateTrellonSM2CFCA: registration, the dispatch of route table 2 and
// its handlers.
#include "operations_enroll/web_operate_trellon_sm2_cfca.h"

#include <iterator>
#include <memory>

#include "corvane/failure.h"
#include "enroll_answers.h"
#include "platform/code_page_text.h"
#include "platform/leading_number.h"
#include "service/route_paths.h"
#include "sm2_imports.h"

using corvane::ErrorCode;

namespace {

constexpr const char* kCertInfoKeys[] = {"Provider", "Container", "DN",     "Issuer",
                                         "StartDate", "EndDate",  "CertSN", "CertPurpose"};

}  // namespace

void CWebOperateTrellonSM2CFCA::Dispatch() {
  using route::EnrollSm2CfcaFunction;
  switch (static_cast<EnrollSm2CfcaFunction>(FunctionType())) {
    case EnrollSm2CfcaFunction::PelSm2CfcaGetCountOfCert:
      return Sm2CfcaGetCountOfCert();
    case EnrollSm2CfcaFunction::PelSm2CfcaGetCertInfo:
      return Sm2CfcaGetCertInfo();
    case EnrollSm2CfcaFunction::PelSm2CfcaSetProvider:
      return;  // choosing the provider in RunOperation is the whole operation
    case EnrollSm2CfcaFunction::PelSm2CfcaGetProviderList:
      return Sm2CfcaGetProviderList();
    case EnrollSm2CfcaFunction::PelSm2CfcaCreateContainer:
      return Sm2CfcaCreateContainer();
    case EnrollSm2CfcaFunction::PelSm2CfcaDelContainer:
      return Sm2CfcaDelContainer();
    case EnrollSm2CfcaFunction::PelSm2CfcaDeleteContainer:
      return Sm2CfcaDeleteContainer();
    case EnrollSm2CfcaFunction::PelSm2CfcaGenContainer:
      return Sm2CfcaGenContainer();
    case EnrollSm2CfcaFunction::PelSm2CfcaGenContainerP10Encpubkey:
      return Sm2CfcaGenContainerP10Encpubkey();
    case EnrollSm2CfcaFunction::PelSm2CfcaGenP10Encpubkey:
      return Sm2CfcaGenP10Encpubkey();
    case EnrollSm2CfcaFunction::PelSm2CfcaImportSignX509Cert:
      return Sm2CfcaImportSignX509Cert();
    case EnrollSm2CfcaFunction::PelSm2CfcaImportEncX509Cert:
      return Sm2CfcaImportEncX509Cert();
    case EnrollSm2CfcaFunction::PelSm2CfcaSignData:
      return Sm2CfcaSignData();
    case EnrollSm2CfcaFunction::PelSm2CfcaImportSignEncX509Cert:
      return Sm2CfcaImportSignEncX509Cert();
  }
}

void CWebOperateTrellonSM2CFCA::Sm2CfcaGetCountOfCert() {
  SetAnswer("CertCount", IntToString(m_certEnroll.getCountOfCert().value_or(-1)));
}

void CWebOperateTrellonSM2CFCA::Sm2CfcaGetCertInfo() {
  Steps(EnrollFailureForm::kRecordedCode, [&] {
    const int index = platform::LeadingNumber<int>(GetParam("CertIndex"));
    const int count = m_certEnroll.getCountOfCert().value_or(-1);
    if (index < 0 || index >= count) corvane::Fail(ErrorCode::kBadSwitchValue, "certificate index out of range");
    auto items = m_certEnroll.getCertInfo(index);
    if (!items || items->size() < std::size(kCertInfoKeys)) FailEnrollStep("getCertInfo");
    for (size_t i = 0; i < std::size(kCertInfoKeys); ++i) {
      SetAnswer(kCertInfoKeys[i], EncodedAnsiText((*items)[i]));
    }
  });
}

void CWebOperateTrellonSM2CFCA::Sm2CfcaGetProviderList() {
  SetRawAnswer(ListAnswer("Provider", m_certEnroll.listProvider(), ListItemForm::kAsReturned));
}

void CWebOperateTrellonSM2CFCA::Sm2CfcaCreateContainer() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    if (!m_certEnroll.createContainer(m_strContainer)) FailEnrollStep("createContainer");
  });
}

void CWebOperateTrellonSM2CFCA::Sm2CfcaDelContainer() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    if (!m_certEnroll.delContainer(GetParam("CspNamedel"), m_strContainer)) FailEnrollStep("delContainer");
  });
}

void CWebOperateTrellonSM2CFCA::Sm2CfcaDeleteContainer() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    if (!m_certEnroll.deleteContainer(m_strContainer)) FailEnrollStep("deleteContainer");
  });
}

void CWebOperateTrellonSM2CFCA::Sm2CfcaGenContainer() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    auto name = m_certEnroll.genContainer();
    if (!name) FailEnrollStep("genContainer");
    SetAnswer("Container", *name);
  });
}

void CWebOperateTrellonSM2CFCA::Sm2CfcaGenContainerP10Encpubkey() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    auto items = m_certEnroll.genContainerP10Encpubkey(GetParam("DN"));
    if (!items || items->size() < 3) FailEnrollStep("genContainerP10Encpubkey");
    SetAnswer("Container", (*items)[0]);
    SetAnswer("P10", (*items)[1]);
    SetAnswer("Pubkey", (*items)[2]);
  });
}

void CWebOperateTrellonSM2CFCA::Sm2CfcaGenP10Encpubkey() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    auto items = m_certEnroll.genP10Encpubkey(m_strContainer, GetParam("DN"));
    if (!items || items->size() < 2) FailEnrollStep("genP10Encpubkey");
    SetAnswer("P10", (*items)[0]);
    SetAnswer("Pubkey", (*items)[1]);
  });
}

void CWebOperateTrellonSM2CFCA::Sm2CfcaImportSignX509Cert() {
  Steps(EnrollFailureForm::kKeyholdText, [&] { ImportSignCertificate(*this, m_certEnroll, m_strContainer); });
}

void CWebOperateTrellonSM2CFCA::Sm2CfcaImportEncX509Cert() {
  Steps(EnrollFailureForm::kKeyholdText, [&] { ImportEncryptionCertificate(*this, m_certEnroll, m_strContainer); });
}

void CWebOperateTrellonSM2CFCA::Sm2CfcaSignData() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    std::string data = GetParam("PlantText");
    // Converted once, whole: a zero byte or a character the code page lacks
    // would make keyhold sign other data than the page sent.
    if (data.find('\0') != std::string::npos || (!data.empty() && !platform::Utf8ToAnsi(data, data))) {
      FailEnrollStep("the data does not convert to the ANSI code page");
    }
    auto signature = m_certEnroll.signData(m_strContainer, data);
    if (!signature) FailEnrollStep("signData");
    SetAnswer("Data", *signature);
  });
}

void CWebOperateTrellonSM2CFCA::Sm2CfcaImportSignEncX509Cert() {
  Steps(EnrollFailureForm::kFixed, [&] { ImportSignAndEncryptionCertificates(*this, m_certEnroll); });
}
