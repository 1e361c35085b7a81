#include "service/answer_failure.h"

#include <string>

#include "service/operation_services.h"

void AnswerFailure(CWebServerBase& operation, corvane::ErrorCode code, const char* text, FailureLogLine line) {
  const int value = corvane::CodeValue(code);
  const std::string tag = line.tag != nullptr ? std::string(line.tag) : operation.GetPath();
  Services().Log(line.level, value, tag, text);
  operation.SetAnswer("errorCode", CWebServerBase::IntToString(value));
}
