// Route table 1: signing, verifying, encrypting and decrypting texts with a
// container's keys.
#include "operations_enroll/web_operate_trellon.h"
#include "platform/code_page_text.h"

void CWebOperateTrellon::RsaCspSignData() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    const auto signature = m_certEnroll.signData(m_strContainer, GetParam("PlantText"), GetParam("DigestOID"));
    if (!signature) FailEnrollStep("signData");
    SetAnswer("Data", *signature);
  });
}

void CWebOperateTrellon::RsaCspVerifySignData() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    if (!m_certEnroll.verifySignData(m_strContainer, GetParam("PlantText"), GetParam("DigestOID"),
                                     GetParam("SignedData"))) {
      FailEnrollStep("verifySignData");
    }
  });
}

void CWebOperateTrellon::RsaCspEncryptData() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    std::string plain = GetParam("PlantText");
    if (plain.empty()) FailEnrollStep("encryptData needs a text");
    platform::Utf8ToAnsi(plain, plain);
    const auto cipher = m_certEnroll.encryptData(m_strContainer, plain);
    if (!cipher) FailEnrollStep("encryptData");
    SetAnswer("Data", *cipher);
  });
}

void CWebOperateTrellon::RsaCspDecryptData() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    const auto plain = m_certEnroll.decryptData(m_strContainer, GetParam("EncryptText"));
    if (!plain) FailEnrollStep("decryptData");
    std::string text = *plain;
    platform::AnsiToUtf8(text, text);
    SetAnswer("Data", text);
  });
}
