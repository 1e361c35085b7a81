// Collects the bytes of one HTTP request as they arrive, appending by length
// (NUL bytes are data) and looking at each byte once:
//   - a request that reaches `limit` bytes is too large (no answer);
//   - the head ends at the first blank line ("\r\n\r\n"; a head whose lines
//     end in a bare LF never ends); it is read there, once, by the one
//     reader of heads (request_head.h), whose fields the caller then takes:
//     HeadComplete() tells it, and it may decide about the request before
//     its body arrives;
//   - a GET or an OPTIONS (a preflight, or a request routed like a GET) is
//     complete at its blank line: neither has a body to wait for;
//   - a POST with a Content-Length is complete once exactly that many body
//     bytes have arrived; a length that cannot fit under `limit` (or is
//     longer than a length can be) is refused as soon as the head is seen;
//     conflicting Content-Length fields make the request bad (no answer);
//   - a head the reader finds malformed is to be answered 400 and closed;
//   - anything else is complete when a read delivers nothing (Finish), except
//     a request whose head never ended and a POST whose body stayed shorter
//     than its Content-Length: both are incomplete and get no answer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "service/request_head.h"

constexpr size_t kRequestLimit = 314572800;  // 300 MiB

class RequestReader {
 public:
  enum class State { kReading, kComplete, kTooLarge, kIncomplete, kBadRequest, kMalformed };

  explicit RequestReader(size_t limit = kRequestLimit) : limit_(limit) {}

  // Appends one read's bytes and tells whether the request is complete.
  State Feed(const char* data, size_t size);
  // The last read delivered nothing (time-out, close or error).
  State Finish();

  bool HeadComplete() const { return bodyStart_ != std::string::npos; }
  // The head up to and including its blank line (empty before HeadComplete).
  std::string_view Head() const;
  // The head's fields (empty before HeadComplete); TakeHead moves them out.
  // The gate keeps its verdict in them (request_driver.h: RefuseByHead).
  const RequestHead& HeadFields() const { return head_; }
  RequestHead& HeadFields() { return head_; }
  RequestHead TakeHead() { return std::move(head_); }
  bool IsPost() const { return isPost_; }
  bool HasLength() const { return hasLength_; }
  size_t ContentLength() const { return contentLength_; }
  // Body bytes received so far.
  size_t BodyReceived() const { return HeadComplete() ? text_.size() - bodyStart_ : 0; }
  // The head carries "Expect: 100-continue".
  bool ExpectsContinue() const { return head_.expectsContinue; }

  const std::string& Text() const { return text_; }
  std::string TakeText() { return std::move(text_); }

 private:
  void OnHeaderEnd();

  size_t limit_;
  std::string text_;
  size_t scanFrom_ = 0;         // where the search for the blank line goes on
  size_t bodyStart_ = std::string::npos;
  bool completeAtHead_ = false;  // a GET or an OPTIONS
  bool isPost_ = false;
  bool hasLength_ = false;
  RequestHead head_;
  size_t contentLength_ = 0;
  bool tooLarge_ = false;
  bool bad_ = false;
  bool malformed_ = false;
};
