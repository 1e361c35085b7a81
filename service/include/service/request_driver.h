// The per-request driver of the connection thread: takes the request with
// its head as the read loop read it, parses its parameters once, answers private-network and CORS preflights with the empty answer,
// refuses callers that the request gate turns away, finds the path in the
// route tables, creates the operation object, hands it the parsed request
// and its function type and returns what its RunOperation builds. Every
// failure on the way (unknown path, refused caller, no operation class, an
// exception out of the operation) gets the fallback answer. Returns the
// complete HTTP answer; empty only when not even the fallback could be built.
#pragma once

#include <string>

#include "service/http_answer.h"
#include "service/request_head.h"

// `head` is the good head of `rawRequest`, read by ReadRequestHead.
HttpAnswer AnswerRequest(RequestHead head, std::string rawRequest);
// The same for a whole request text whose head is read here: a malformed
// head gets BadRequestAnswer(), a head whose length is conflicting or too
// long no answer (an empty one).
HttpAnswer AnswerRequest(std::string rawRequest);

// The answer to a head that HTTP/1.1 forbids: "400 Bad Request", after which
// the connection closes.
HttpAnswer BadRequestAnswer();

// The gate's decision taken on a request's head alone, before its body is
// read: the fallback answer (the refusal logged as AnswerRequest logs it)
// when the head shows a caller that may not run an operation; empty when
// the request may go on.
std::string RefuseByHead(const RequestHead& head);
