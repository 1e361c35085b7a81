// How an operation answers a failure: "errorCode" carries the decimal value
// of the code, and the failure's text goes into the service's log only
// (operation_services.h), never into the answer. The code is one of the
// system's (corvane/error_codes.h) or a result a peer handed back unchanged
// (a token library's) carried in it. Each family of operations keeps the log
// line it always wrote: its level, and its tag, or the request's path when
// the tag is null. RunHandler is the failure path every handler of the
// signing families runs its steps under.
#pragma once

#include <new>
#include <utility>

#include "corvane/error_codes.h"
#include "corvane/failure.h"
#include "service/log_level.h"
#include "service/web_server_base.h"

struct FailureLogLine {
  LogLevel level;
  const char* tag;  // null: the request's path
};

void AnswerFailure(CWebServerBase& operation, corvane::ErrorCode code, const char* text, FailureLogLine line);

// Runs a handler's steps under the failure path: when they return,
// "errorCode" "0" follows their pairs; a corvane::Failure (std::bad_alloc
// counts as kNoMemory) answers only its code, logged as `line` says. Any
// other exception escapes to the driver.
template <class Steps>
void RunHandler(CWebServerBase& operation, FailureLogLine line, Steps&& steps) {
  try {
    std::forward<Steps>(steps)();
  } catch (const corvane::Failure& failure) {
    AnswerFailure(operation, failure.code(), failure.what(), line);
    return;
  } catch (const std::bad_alloc&) {
    AnswerFailure(operation, corvane::ErrorCode::kNoMemory, "out of memory", line);
    return;
  }
  operation.SetAnswer("errorCode", "0");
}
