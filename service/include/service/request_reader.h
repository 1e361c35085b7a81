// Collects the bytes of one HTTP request as they arrive, appending by length
// (NUL bytes are data) and looking at each byte once:
//   - a request that reaches `limit` bytes is too large (no answer);
//   - the head ends at the first blank line; HeadComplete() tells the caller,
//     which may then decide about the request before its body arrives;
//   - a GET is complete at its blank line;
//   - a POST with a Content-Length header (name without case, blanks around
//     the value allowed) is complete once exactly that many body bytes have arrived; a
//     length that cannot fit under `limit` is refused as soon as the head is
//     seen; Content-Length headers with different values make the request
//     bad (no answer);
//   - a head that HTTP/1.1 forbids (RFC 9112) is malformed, to be answered
//     400 and closed: a folded line (one that begins with a space or a tab),
//     whitespace between a field name and its colon, or a Content-Length
//     whose value is not decimal digits alone;
//   - anything else is complete when a read delivers nothing (Finish), except
//     a request whose head never ended and a POST whose body stayed shorter
//     than its Content-Length: both are incomplete and get no answer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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
  bool IsPost() const { return isPost_; }
  bool HasLength() const { return hasLength_; }
  size_t ContentLength() const { return contentLength_; }
  // Body bytes received so far.
  size_t BodyReceived() const { return HeadComplete() ? text_.size() - bodyStart_ : 0; }
  // The head carries "Expect: 100-continue".
  bool ExpectsContinue() const { return expectsContinue_; }

  const std::string& Text() const { return text_; }
  std::string TakeText() { return std::move(text_); }

 private:
  void OnHeaderEnd();

  size_t limit_;
  std::string text_;
  size_t scanFrom_ = 0;         // where the search for the blank line goes on
  size_t bodyStart_ = std::string::npos;
  bool isGet_ = false;
  bool isPost_ = false;
  bool hasLength_ = false;
  bool expectsContinue_ = false;
  size_t contentLength_ = 0;
  bool tooLarge_ = false;
  bool bad_ = false;
  bool malformed_ = false;
};
