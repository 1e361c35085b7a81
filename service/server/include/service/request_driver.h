// The per-request driver of the connection thread: takes the request with
// its head as the read loop read it, parses its parameters once, answers
// private-network and CORS preflights with the empty answer (a refused
// caller's preflight logged as its refusal, at the refusal log's rate),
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
#include "service/request_head.h"

// `head` is the good head of `rawRequest`, read by ReadRequestHead. The
// operation's work in steps asks `goOn` between steps; when it says stop,
// corvane::RequestAbandoned leaves here and nothing is answered.
HttpAnswer AnswerRequest(RequestHead head, std::string rawRequest,
                         corvane::GoOnCheck& goOn = corvane::AlwaysGoOn());
// The same for a whole request text whose head is read here: a malformed
// head gets BadRequestAnswer(), a head whose length is conflicting or too
// long no answer (an empty one).
HttpAnswer AnswerRequest(std::string rawRequest);

// The answer to a head that HTTP/1.1 forbids: "400 Bad Request", after which
// the connection closes.
HttpAnswer BadRequestAnswer();

// The gate's decision taken on a request's head alone, before its body is
// read, and kept in `head` for the rest of the request (request_gate.h):
// when the head shows a caller that may not run an operation, the refusal is
// logged as AnswerRequest logs it and the answer is the fallback answer (a
// preflight's: the empty answer without access-control lines); empty when
// the request may go on.
std::string RefuseByHead(RequestHead& head);
