// What every handler of route table 0 shares: the log line of the failure
// path (a failing step throws corvane::Failure; RunHandler of
// service/answer_failure.h writes "errorCode") and required parameters.
// The wire's URL-safe Base64 is the toolkit's (toolkit/base64.h).
#pragma once

#include <cstdint>
#include <new>
#include <string>

#include "corvane/failure.h"
#include "service/answer_failure.h"
#include "service/web_server_base.h"

namespace signops {

using corvane::ErrorCode;
using corvane::Fail;

// The log line of a failure of these handlers: a warning under the
// request's path.
inline constexpr FailureLogLine kFailureLine{LogLevel::kWarning, nullptr};

// Runs steps around a base operation (a selection before it, an unpacking
// after it): when they throw a corvane::Failure (std::bad_alloc counts as
// kNoMemory), everything answered so far is dropped and only the failure's
// code is answered. True when the steps returned.
template <class Steps>
bool RunOrAnswerFailure(CWebServerBase& operation, Steps&& steps) {
  try {
    steps();
    return true;
  } catch (const corvane::Failure& failure) {
    operation.ClearAnswer();
    AnswerFailure(operation, failure.code(), failure.what(), kFailureLine);
  } catch (const std::bad_alloc&) {
    operation.ClearAnswer();
    AnswerFailure(operation, ErrorCode::kNoMemory, "out of memory", kFailureLine);
  }
  return false;
}

// The value of parameter `name`; fails with kMissingInput when it is empty.
std::string RequiredParam(const CWebServerBase& operation, const std::string& name);
// The same, moved out of the request (for a large value read once).
std::string TakeRequiredParam(CWebServerBase& operation, const std::string& name);

// A number as the handlers read one: the decimal value of the leading
// digits after blanks and an optional sign; text that is not a number reads
// as 0. The value saturates at the bounds of 64 bits instead of wrapping.

// "PortGrade" (required): 1 or 2, else kBadSwitchValue.
int ReadPortGrade(const CWebServerBase& operation);

// The dotted OID of a digest given by name ("SHA256") or OID; any other
// text stays as given.
std::string DigestOidOf(const std::string& nameOrOid);

}  // namespace signops
