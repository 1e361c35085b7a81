// Route table 3: the certificate scan, key pairs and requests, enveloped
// keys, certificate import and export.
#include <iterator>

#include "corvane/failure.h"
#include "enroll_answers.h"
#include "operations_enroll/web_operate_trellon_sm2_skf.h"
#include "platform/leading_number.h"
#include "sm2_imports.h"

using corvane::ErrorCode;

namespace {

// The answered texts of a certificate record, positions 0 to 10; keyhold's
// twelfth, the certificate itself, is not answered.
constexpr const char* kCertRecordKeys[] = {"Provider", "Device",    "DeviceSN", "application",
                                           "Container", "DN",       "Issuer",   "StartDate",
                                           "EndDate",   "CertSN",   "CertPurpose"};

// GM/T 0006 identifiers of SM1-ECB and SM4-ECB.
constexpr int kSgdSm1Ecb = 0x101;
constexpr int kSgdSm4Ecb = 0x401;

}  // namespace

void CWebOperateTrellonSM2SKF::Sm2SkfGetCountOfCert() {
  SetAnswer("CertCount", IntToString(m_certEnroll.getCountOfCert().value_or(-1)));
}

void CWebOperateTrellonSM2SKF::Sm2SkfGetCertInfo() {
  Steps(EnrollFailureForm::kRecordedCode, [&] {
    const int index = platform::LeadingNumber<int>(GetParam("CertIndex"));
    const int count = m_certEnroll.getCountOfCert().value_or(-1);
    if (index < 0 || index >= count) corvane::Fail(ErrorCode::kBadSwitchValue, "certificate index out of range");
    auto record = m_certEnroll.getCertInfo(index);
    if (!record || record->size() < std::size(kCertRecordKeys)) FailEnrollStep("getCertInfo");
    for (size_t i = 0; i < std::size(kCertRecordKeys); ++i) SetAnswer(kCertRecordKeys[i], EncodedAnsiText((*record)[i]));
  });
}

void CWebOperateTrellonSM2SKF::Sm2SkfGenContainerP10() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    const bool useId = ReadEnrollFlag(GetParam("bID"));
    auto pair = m_certEnroll.genContainerP10(GetParam("DN"), GetParam("ID"), useId);
    if (!pair || pair->size() < 2) FailEnrollStep("genContainerP10");
    SetAnswer("Container", (*pair)[0]);
    SetAnswer("P10", (*pair)[1]);
  });
}

void CWebOperateTrellonSM2SKF::Sm2SkfGenP10() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    const bool useId = ReadEnrollFlag(GetParam("bID"));
    auto request = m_certEnroll.genP10(m_strContainer, GetParam("DN"), GetParam("ID"), useId);
    if (!request) FailEnrollStep("genP10");
    SetAnswer("Data", *request);
  });
}

void CWebOperateTrellonSM2SKF::Sm2SkfGenContainerECCKeyPair() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    auto pair = m_certEnroll.genContainerECCKeyPair(ContainerAsUtf8());
    if (!pair || pair->size() < 2) FailEnrollStep("genContainerECCKeyPair");
    SetAnswer("Container", (*pair)[0]);
    SetAnswer("P10", (*pair)[1]);
  });
}

void CWebOperateTrellonSM2SKF::Sm2SkfGetEnveloped() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    const std::string algorithm = GetParam("SGDSMECB");
    int algorithmId = 0;
    if (algorithm == "SM1") {
      algorithmId = kSgdSm1Ecb;
    } else if (algorithm == "SM4") {
      algorithmId = kSgdSm4Ecb;
    } else {
      corvane::Fail(ErrorCode::kBadSwitchValue, "symmetric algorithm is neither SM1 nor SM4");
    }
    auto envelope = m_certEnroll.getEnveloped(GetParam("X509Cert"), algorithmId, GetParam("EncPrikey"), GetParam("UKEK"));
    if (!envelope) FailEnrollStep("getEnveloped");
    SetAnswer("Data", *envelope);
  });
}

void CWebOperateTrellonSM2SKF::Sm2SkfImportSignX509Cert() {
  Steps(EnrollFailureForm::kKeyholdText, [&] { ImportSignCertificate(*this, m_certEnroll, m_strContainer); });
}

void CWebOperateTrellonSM2SKF::Sm2SkfImportEncX509Cert() {
  Steps(EnrollFailureForm::kKeyholdText, [&] { ImportEncryptionCertificate(*this, m_certEnroll, m_strContainer); });
}

void CWebOperateTrellonSM2SKF::Sm2SkfImportEncSM2EnvelopedKey() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    if (!m_certEnroll.importEncSM2EnvelopedKey(ContainerAsUtf8(), GetParam("EncPrikey"))) {
      FailEnrollStep("importEncSM2EnvelopedKey");
    }
  });
}

void CWebOperateTrellonSM2SKF::Sm2SkfImportSignEncX509Cert() {
  Steps(EnrollFailureForm::kFixed, [&] { ImportSignAndEncryptionCertificates(*this, m_certEnroll); });
}

void CWebOperateTrellonSM2SKF::Sm2SkfExportSignX509Cert() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    auto certificate = m_certEnroll.exportSignX509Cert(m_strContainer);
    if (!certificate) FailEnrollStep("exportSignX509Cert");
    SetAnswer("Data", *certificate);
  });
}

void CWebOperateTrellonSM2SKF::Sm2SkfExportEncX509Cert() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    auto certificate = m_certEnroll.exportEncX509Cert(m_strContainer);
    if (!certificate) FailEnrollStep("exportEncX509Cert");
    SetAnswer("Data", *certificate);
  });
}
