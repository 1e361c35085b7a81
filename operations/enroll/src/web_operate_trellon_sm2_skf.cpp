// CWebOperateTrellonSM2SKF: registration, the operation entry with its device
// selection and PIN gate, and the dispatch of route table 3.
#include "operations_enroll/web_operate_trellon_sm2_skf.h"

#include <exception>
#include <memory>

#include "corvane/error_codes.h"
#include "platform/code_page_text.h"
#include "platform/leading_number.h"
#include "service/process_switches.h"
#include "service/route_paths.h"

namespace {

using route::EnrollSm2SkfFunction;

constexpr int kFirstGatedType = static_cast<int>(EnrollSm2SkfFunction::PelSm2SkfCreateContainer);
constexpr int kLastGatedType = static_cast<int>(EnrollSm2SkfFunction::PelSm2SkfImportSignEncX509Cert);

}  // namespace

CWebOperateTrellonSM2SKF::CWebOperateTrellonSM2SKF() = default;

CWebOperateTrellonSM2SKF::~CWebOperateTrellonSM2SKF() = default;

HttpAnswer CWebOperateTrellonSM2SKF::RunOperation() {
  ClearAnswer();
  try {
    RunSteps();
  } catch (const std::exception&) {
    // A failure no step answered (a strict flag, memory, a text that does
    // not convert). The first value of a key stays: this reaches the page
    // only when no step has answered yet.
    SetAnswer("errorCode", IntToString(corvane::CodeValue(corvane::ErrorCode::kEnrollmentAborted)));
  }
  return ReturnRequest();
}

void CWebOperateTrellonSM2SKF::RunSteps() {
  const int type = FunctionType();
  if (type == static_cast<int>(EnrollSm2SkfFunction::PelSm2SkfGetEnveloped)) return Sm2SkfGetEnveloped();
  if (g_connectPersistent == 0) {
    SelectDevice();
    if (type >= kFirstGatedType && type <= kLastGatedType && !VerifyTokenPin()) return;
  }
  m_strContainer = GetParam("Container");
  if (!m_strContainer.empty()) platform::Utf8ToAnsi(m_strContainer, m_strContainer);
  Dispatch();
}

void CWebOperateTrellonSM2SKF::SelectDevice() {
  // A failed selection is not answered here: the operation's own keyhold
  // call then fails on the device it lacks.
  switch (platform::LeadingNumber<int>(GetParam("SkfDeviceType"))) {
    case 1:
      m_certEnroll.useDevice(GetParam("Provider"), GetParam("DevSN2Name"), GetParam("bDevSN") == "true");
      break;
    case 2:
      m_certEnroll.setDevice(GetParam("Provider"), GetParam("Device"), GetParam("Application"));
      break;
    default:
      break;
  }
}

bool CWebOperateTrellonSM2SKF::VerifyTokenPin() {
  const std::string pin = GetParam("PIN");
  // An empty PIN, or one a zero byte would cut short on its way to the
  // token, is not tried: it would only spend a retry.
  if (!pin.empty() && pin.find('\0') == std::string::npos && m_certEnroll.VerifyPin(pin)) return true;
  // Only the failure is answered: after an accepted PIN the operation writes
  // its own "errorCode".
  SetAnswer("errorCode", EnrollFailureText(m_certEnroll));
  return false;
}

bool CWebOperateTrellonSM2SKF::Steps(EnrollFailureForm form, const std::function<void()>& steps) {
  return RunEnrollSteps(*this, m_certEnroll, form, steps);
}

std::string CWebOperateTrellonSM2SKF::ContainerAsUtf8() const {
  std::string name = m_strContainer;
  if (!name.empty() && !platform::AnsiToUtf8(name, name)) FailEnrollStep("the container name does not convert");
  return name;
}

void CWebOperateTrellonSM2SKF::Dispatch() {
  switch (static_cast<EnrollSm2SkfFunction>(FunctionType())) {
    case EnrollSm2SkfFunction::PelSm2SkfGetCountOfCert:
      return Sm2SkfGetCountOfCert();
    case EnrollSm2SkfFunction::PelSm2SkfGetCertInfo:
      return Sm2SkfGetCertInfo();
    case EnrollSm2SkfFunction::PelSm2SkfDelContainer:
      return Sm2SkfDelContainer();
    case EnrollSm2SkfFunction::PelSm2SkfGetProviderList:
      return Sm2SkfGetProviderList();
    case EnrollSm2SkfFunction::PelSm2SkfGetDeviceList:
      return Sm2SkfGetDeviceList();
    case EnrollSm2SkfFunction::PelSm2SkfGetDeviceInfo:
      return Sm2SkfGetDeviceInfo();
    case EnrollSm2SkfFunction::PelSm2SkfUseDevice:
      return Sm2SkfUseDevice();
    case EnrollSm2SkfFunction::PelSm2SkfGetApplicationList:
      return Sm2SkfGetApplicationList();
    case EnrollSm2SkfFunction::PelSm2SkfSetDevice:
      return Sm2SkfSetDevice();
    case EnrollSm2SkfFunction::PelSm2SkfVerifyPin:
      return Sm2SkfVerifyPin();
    case EnrollSm2SkfFunction::PelSm2SkfVerifyPinOfCtrl:
      return Sm2SkfVerifyPinOfCtrl();
    case EnrollSm2SkfFunction::PelSm2SkfGetPinInfo:
      return Sm2SkfGetPinInfo();
    case EnrollSm2SkfFunction::PelSm2SkfGetContainerList:
      return Sm2SkfGetContainerList();
    case EnrollSm2SkfFunction::PelSm2SkfCreateContainer:
      return Sm2SkfCreateContainer();
    case EnrollSm2SkfFunction::PelSm2SkfDeleteContainer:
      return Sm2SkfDeleteContainer();
    case EnrollSm2SkfFunction::PelSm2SkfWriteData:
      return Sm2SkfWriteData();
    case EnrollSm2SkfFunction::PelSm2SkfReadData:
      return Sm2SkfReadData();
    case EnrollSm2SkfFunction::PelSm2SkfGenContainer:
      return Sm2SkfGenContainer();
    case EnrollSm2SkfFunction::PelSm2SkfGenContainerP10:
      return Sm2SkfGenContainerP10();
    case EnrollSm2SkfFunction::PelSm2SkfGenP10:
      return Sm2SkfGenP10();
    case EnrollSm2SkfFunction::PelSm2SkfGetEnveloped:
      return Sm2SkfGetEnveloped();
    case EnrollSm2SkfFunction::PelSm2SkfImportSignX509Cert:
      return Sm2SkfImportSignX509Cert();
    case EnrollSm2SkfFunction::PelSm2SkfImportEncX509Cert:
      return Sm2SkfImportEncX509Cert();
    case EnrollSm2SkfFunction::PelSm2SkfExportSignX509Cert:
      return Sm2SkfExportSignX509Cert();
    case EnrollSm2SkfFunction::PelSm2SkfExportEncX509Cert:
      return Sm2SkfExportEncX509Cert();
    case EnrollSm2SkfFunction::PelSm2SkfSignData:
      return Sm2SkfSignData();
    case EnrollSm2SkfFunction::PelSm2SkfVerifySignData:
      return Sm2SkfVerifySignData();
    case EnrollSm2SkfFunction::PelSm2SkfEncryptData:
      return Sm2SkfEncryptData();
    case EnrollSm2SkfFunction::PelSm2SkfDecryptData:
      return Sm2SkfDecryptData();
    case EnrollSm2SkfFunction::PelSm2SkfGenContainerECCKeyPair:
      return Sm2SkfGenContainerECCKeyPair();
    case EnrollSm2SkfFunction::PelSm2SkfImportEncSM2EnvelopedKey:
      return Sm2SkfImportEncSM2EnvelopedKey();
    case EnrollSm2SkfFunction::PelSm2SkfImportSignEncX509Cert:
      return Sm2SkfImportSignEncX509Cert();
  }
}
