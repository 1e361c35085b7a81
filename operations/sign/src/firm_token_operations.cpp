// The deploying firm's machine information and token operations of route
// table 0: "/PelKWPNGetSysInfo" (what hwsnap.so gave at start-up),
// "/PelKWPNKEYInit" and "/PelKWPNGetKEYSN" (a PKCS#11 module the page names).
// The token operations answer the module's own result when a PKCS#11 call
// fails, so they write "errorCode" themselves.
#include <cstring>
#include <string>

#include "operations_sign/web_operate_pellary.h"
#include "platform/code_page_text.h"
#include "platform/leading_number.h"
#include "platform/percent_coding.h"
#include "service/operation_services.h"
#include "sign_conventions.h"
#include "token_initialisation.h"

namespace {

using corvane::CodeValue;
using corvane::ErrorCode;

void LogTokenFailure(const CWebServerBase& operation, std::int64_t result) {
  if (result == 0) return;
  Services().Log(LogLevel::kWarning, static_cast<int>(result), operation.GetPath().c_str(),
                      "the token operation failed");
}

}  // namespace

void CWebOperatePellary::KwpnGetSysInfo() {
  if (!Services().HwsnapLoaded()) {
    AnswerFailure(*this, ErrorCode::kModuleNotLoaded, "hwsnap.dll is not loaded", signops::kFailureLine);
    return;
  }
  std::string text;
  if (!platform::AnsiToUtf8(Services().MachineInfoText(), text)) text.clear();
  SetAnswer("data", platform::UrlEncodeTwice(text));
  SetAnswer("errorCode", "0");
}

void CWebOperatePellary::KwpnKeyInit() {
  const std::string modulePath = GetParam("P11FilePath");
  const std::int64_t model = platform::LeadingNumber(GetParam("selectedUK"));
  const std::int64_t result = signops::InitTokenByModel(modulePath, model);
  LogTokenFailure(*this, result);
  SetAnswer("errorCode", std::to_string(result));
}

void CWebOperatePellary::KwpnGetKeySn() {
  CK_TOKEN_INFO info;
  std::memset(&info, 0, sizeof info);
  const std::int64_t result = signops::ReadSingleTokenInfo(GetParam("P11FilePath"), &info);
  if (result != 0) {
    LogTokenFailure(*this, result);
    SetAnswer("data", "");
    SetAnswer("errorCode", std::to_string(result));
    return;
  }
  char serial[sizeof info.serialNumber + 1] = {};
  std::memcpy(serial, info.serialNumber, sizeof info.serialNumber);
  SetAnswer("data", serial);
  SetAnswer("errorCode", "0");
}
