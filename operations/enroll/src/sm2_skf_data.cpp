// Route table 3: signing, verification, encryption and decryption with one
// container's keys. The data goes to keyhold as the UTF-8 the page sent,
// converted once; a zero byte, which would cut it short, is refused.
#include <string>

#include "operations_enroll/web_operate_trellon_sm2_skf.h"
#include "platform/code_page_text.h"

namespace {

const std::string& WholeData(const std::string& data) {
  if (data.find('\0') != std::string::npos) FailEnrollStep("the data holds a zero byte");
  return data;
}

}  // namespace

void CWebOperateTrellonSM2SKF::Sm2SkfSignData() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    const bool useId = ReadEnrollFlag(GetParam("bID"));
    auto signature = m_certEnroll.signData(m_strContainer, WholeData(GetParam("PlantText")), GetParam("ID"), useId);
    if (!signature) FailEnrollStep("signData");
    SetAnswer("Data", *signature);
  });
}

void CWebOperateTrellonSM2SKF::Sm2SkfVerifySignData() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    const bool useId = ReadEnrollFlag(GetParam("bID"));
    if (!m_certEnroll.verifySignData(m_strContainer, WholeData(GetParam("PlantText")), GetParam("SignData"),
                                     GetParam("ID"), useId)) {
      FailEnrollStep("verifySignData");
    }
  });
}

void CWebOperateTrellonSM2SKF::Sm2SkfEncryptData() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    auto cipher = m_certEnroll.encryptData(m_strContainer, WholeData(GetParam("PlantText")));
    if (!cipher) FailEnrollStep("encryptData");
    SetAnswer("Data", *cipher);
  });
}

void CWebOperateTrellonSM2SKF::Sm2SkfDecryptData() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    auto plain = m_certEnroll.decryptData(m_strContainer, GetParam("EncryptText"));
    if (!plain) FailEnrollStep("decryptData");
    std::string text = *plain;
    if (!text.empty()) platform::AnsiToUtf8(text, text);
    SetAnswer("Data", text);
  });
}
