// Route table 3: providers, devices, applications and containers, device
// selection and the user PIN.
#include "enroll_answers.h"
#include "operations_enroll/web_operate_trellon_sm2_skf.h"

void CWebOperateTrellonSM2SKF::Sm2SkfGetProviderList() {
  SetRawAnswer(ListAnswer("Provider", m_certEnroll.listProvider(), ListItemForm::kEncodedTwice));
}

void CWebOperateTrellonSM2SKF::Sm2SkfGetDeviceList() {
  SetRawAnswer(ListAnswer("Device", m_certEnroll.listDevice(GetParam("Provider")), ListItemForm::kEncodedTwice));
}

void CWebOperateTrellonSM2SKF::Sm2SkfGetApplicationList() {
  SetRawAnswer(ListAnswer("Application", m_certEnroll.listApplication(GetParam("Provider"), GetParam("Device")),
                          ListItemForm::kEncodedTwice));
}

void CWebOperateTrellonSM2SKF::Sm2SkfGetContainerList() {
  SetRawAnswer(ListAnswer("Container", m_certEnroll.listContainer(), ListItemForm::kEncodedTwice));
}

void CWebOperateTrellonSM2SKF::Sm2SkfGetDeviceInfo() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    auto info = m_certEnroll.getDeviceInfo(GetParam("Provider"), GetParam("Device"));
    if (!info || info->size() != 2) FailEnrollStep("getDeviceInfo");
    SetAnswer("SN", (*info)[0]);
    SetAnswer("Lable", (*info)[1]);
  });
}

void CWebOperateTrellonSM2SKF::Sm2SkfUseDevice() {
  // A flag other than "true" or "false" leaves to the catch-all of
  // RunOperation (kEnrollmentAborted) before keyhold is called.
  const bool bySerial = ReadEnrollFlag(GetParam("bDevSN"));
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    if (!m_certEnroll.useDevice(GetParam("Provider"), GetParam("DevSN2Name"), bySerial)) FailEnrollStep("useDevice");
  });
}

void CWebOperateTrellonSM2SKF::Sm2SkfSetDevice() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    if (!m_certEnroll.setDevice(GetParam("Provider"), GetParam("Device"), GetParam("Application"))) {
      FailEnrollStep("setDevice");
    }
  });
}

void CWebOperateTrellonSM2SKF::Sm2SkfVerifyPin() {
  if (VerifyTokenPin()) SetAnswer("errorCode", "0");
}

void CWebOperateTrellonSM2SKF::Sm2SkfVerifyPinOfCtrl() {
  Steps(EnrollFailureForm::kKeyholdText, [&] {
    if (!m_certEnroll.VerifyPinOfCtrl()) FailEnrollStep("VerifyPinOfCtrl");
  });
}

void CWebOperateTrellonSM2SKF::Sm2SkfGetPinInfo() {
  Steps(EnrollFailureForm::kRecordedCode, [&] {
    auto info = m_certEnroll.GetPinInfo();
    if (!info || info->size() != 2) FailEnrollStep("GetPinInfo");
    SetAnswer("MaxNum", (*info)[0]);
    SetAnswer("NowSurplusNum", (*info)[1]);
  });
}
