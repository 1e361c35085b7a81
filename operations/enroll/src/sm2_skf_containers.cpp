// Route table 3: containers and the token's data file.
#include "enroll_answers.h"
#include "operations_enroll/web_operate_trellon_sm2_skf.h"
#include "platform/code_page_text.h"

void CWebOperateTrellonSM2SKF::Sm2SkfDelContainer() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    const bool verifyPin = ReadEnrollFlag(GetParam("bVerifyPin"));
    if (!m_certEnroll.delContainer(GetParam("Providerdel"), GetParam("Devicedel"), GetParam("Applicationdel"),
                                   GetParam("Containerdel"), verifyPin)) {
      FailEnrollStep("delContainer");
    }
  });
}

void CWebOperateTrellonSM2SKF::Sm2SkfCreateContainer() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    if (!m_certEnroll.createContainer(m_strContainer)) FailEnrollStep("createContainer");
  });
}

void CWebOperateTrellonSM2SKF::Sm2SkfDeleteContainer() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    if (!m_certEnroll.deleteContainer(m_strContainer)) FailEnrollStep("deleteContainer");
  });
}

void CWebOperateTrellonSM2SKF::Sm2SkfWriteData() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    std::string data = GetParam("Data");
    // Written whole or not at all: a zero byte or a character the ANSI code
    // page lacks would store other text than the page sent.
    if (data.find('\0') != std::string::npos || (!data.empty() && !platform::Utf8ToAnsi(data, data))) {
      FailEnrollStep("the data does not convert to the ANSI code page");
    }
    if (!m_certEnroll.writeData(data)) FailEnrollStep("writeData");
  });
}

void CWebOperateTrellonSM2SKF::Sm2SkfReadData() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    auto data = m_certEnroll.readData();
    if (!data) FailEnrollStep("readData");
    SetAnswer("Data", EncodedAnsiText(*data));
  });
}

void CWebOperateTrellonSM2SKF::Sm2SkfGenContainer() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    auto name = m_certEnroll.genContainer();
    if (!name) FailEnrollStep("genContainer");
    SetAnswer("Container", *name);
  });
}
