// The per-request driver of the connection thread: parses the raw request
// once, answers private-network and CORS preflights with the empty answer,
// refuses callers that the request gate turns away, finds the path in the
// route tables, creates the operation object, hands it the parsed request
// and its function type and returns what its RunOperation builds. Every
// failure on the way (unknown path, refused caller, no operation class, an
// exception out of the operation) gets the fallback answer. Returns the
// complete HTTP answer; empty only when not even the fallback could be built.
// The operation's work in steps asks `goOn` whether to go on; the
// corvane::RequestAbandoned it throws passes out of AnswerRequest (nobody is
// to be answered).
#pragma once

#include <string>

#include "corvane/go_on.h"
#include "service/http_answer.h"

HttpAnswer AnswerRequest(std::string rawRequest, corvane::GoOnCheck& goOn = corvane::AlwaysGoOn());

// The gate's decision taken on a request's head alone, before its body is
// read: the fallback answer (the refusal logged as AnswerRequest logs it)
// when the head shows a caller that may not run an operation; empty when
// the request may go on.
std::string RefuseByHead(std::string head);
