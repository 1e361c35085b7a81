#include "sign_conventions.h"

#include "service/log_file.h"

namespace signops {

void AnswerFailure(CWebServerBase& operation, ErrorCode code, const char* text) {
  const int value = corvane::CodeValue(code);
  GetLogFile()->Write(LogLevel::kWarning, value, operation.GetPath().c_str(), text);
  operation.SetAnswer("errorCode", CWebServerBase::IntToString(value));
}

std::string RequiredParam(const CWebServerBase& operation, const std::string& name) {
  std::string value = operation.GetParam(name);
  if (value.empty()) Fail(ErrorCode::kMissingInput, "parameter " + name + " is empty");
  return value;
}

}  // namespace signops
