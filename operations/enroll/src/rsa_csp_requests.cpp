// Route table 1: key containers, key pairs and PKCS#10 requests.
#include "corvane/failure.h"
#include "operations_enroll/web_operate_trellon.h"
#include "platform/leading_number.h"

using corvane::ErrorCode;

void CWebOperateTrellon::AdvRsaCspGenContainerP10() {
  Steps(EnrollFailureForm::kRecordedCode, [&] {
    const std::string keySize = GetParam("IKeySize");
    const std::string dn = GetParam("DN");
    const bool doubleCert = ReadEnrollFlag(GetParam("bDoubleCert"));
    const auto request =
        m_certEnroll.genContainerP10(true, platform::LeadingNumber<int>(keySize), dn, "", "", "", true, false);
    if (!request || request->size() < 2) FailEnrollStep("genContainerP10");
    std::string encKeyPair;
    if (doubleCert) {
      const auto publicKey = m_certEnroll.genEncKeyPair();
      if (!publicKey) FailEnrollStep("genEncKeyPair");
      encKeyPair = *publicKey;
    }
    SetAnswer("P10Value", (*request)[1]);
    SetAnswer("EncKeyPair", encKeyPair);
  });
}

void CWebOperateTrellon::RsaCspDelContainer() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    if (!m_certEnroll.delContainer(GetParam("CspNamedel"), m_strContainer)) FailEnrollStep("delContainer");
  });
}

void CWebOperateTrellon::RsaCspCreateContainer() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    if (!m_certEnroll.createContainer(m_strContainer)) FailEnrollStep("createContainer");
  });
}

void CWebOperateTrellon::RsaCspDeleteContainer() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    if (!m_certEnroll.deleteContainer(m_strContainer)) FailEnrollStep("deleteContainer");
  });
}

void CWebOperateTrellon::RsaCspGenContainer() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    const auto name = m_certEnroll.genContainer();
    if (!name) FailEnrollStep("genContainer");
    SetAnswer("Container", *name);
  });
}

namespace {

// The request parameters of types 10 and 11, flags read in their order.
struct RequestChoices {
  bool sign;
  int keySize;
  std::string dn, digest, publicKeyAlgOid, signAlgOid;
  bool exportable;
  bool userProtected;
};

RequestChoices ReadRequestChoices(const CWebServerBase& operation) {
  RequestChoices choices{};
  choices.sign = ReadEnrollFlag(operation.GetParam("bSign"));
  choices.keySize = platform::LeadingNumber<int>(operation.GetParam("KeySize"));
  choices.exportable = ReadEnrollFlag(operation.GetParam("bExport"));
  choices.userProtected = ReadEnrollFlag(operation.GetParam("bProtect"));
  choices.dn = operation.GetParam("DN");
  choices.digest = operation.GetParam("DigestOID");
  choices.publicKeyAlgOid = operation.GetParam("PubKeyAlgOID");
  choices.signAlgOid = operation.GetParam("SignAlgOID");
  return choices;
}

}  // namespace

void CWebOperateTrellon::RsaCspGenContainerP10() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    const RequestChoices c = ReadRequestChoices(*this);
    const auto request = m_certEnroll.genContainerP10(c.sign, c.keySize, c.dn, c.digest, c.publicKeyAlgOid,
                                                      c.signAlgOid, c.exportable, c.userProtected);
    if (!request || request->size() < 2) FailEnrollStep("genContainerP10");
    SetAnswer("Container", (*request)[0]);
    SetAnswer("P10", (*request)[1]);
  });
}

void CWebOperateTrellon::RsaCspGenP10() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    const RequestChoices c = ReadRequestChoices(*this);
    const auto request = m_certEnroll.genP10(m_strContainer, c.sign, c.keySize, c.dn, c.digest, c.publicKeyAlgOid,
                                             c.signAlgOid, c.exportable, c.userProtected);
    if (!request) FailEnrollStep("genP10");
    SetAnswer("Data", *request);
  });
}

void CWebOperateTrellon::RsaCspGenEncKeyPair() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    const auto publicKey = m_certEnroll.genEncKeyPair();
    if (!publicKey) FailEnrollStep("genEncKeyPair");
    SetAnswer("Data", *publicKey);
  });
}

void CWebOperateTrellon::RsaCspDelEncKeyPair() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    if (!m_certEnroll.delEncKeyPair()) FailEnrollStep("delEncKeyPair");
  });
}
