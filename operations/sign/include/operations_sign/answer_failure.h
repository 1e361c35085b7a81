// How an operation answers a failure: "errorCode" carries the decimal value
// of the code, and the failure's text goes into the log only (never into
// the answer). The code is one of the system's (corvane/error_codes.h) or a
// result a peer handed back unchanged (a token library's) carried in it.
// Each family of operations keeps the log line it always wrote: its level,
// and its tag, or the request's path when the tag is null.
#pragma once

#include "corvane/error_codes.h"
#include "service/operation_services.h"
#include "service/web_server_base.h"

struct FailureLogLine {
  LogLevel level;
  const char* tag;  // null: the request's path
};

void AnswerFailure(CWebServerBase& operation, corvane::ErrorCode code, const char* text, FailureLogLine line);
