#include "service/request_reader.h"

#include "service/memory_reuse.h"

namespace {

constexpr char kHeaderEnd[] = "\r\n\r\n";

}  // namespace

std::string_view RequestReader::Head() const {
  return HeadComplete() ? std::string_view(text_).substr(0, bodyStart_) : std::string_view();
}

RequestReader::State RequestReader::Feed(const char* data, size_t size) {
  if (tooLarge_) return State::kTooLarge;
  if (bad_) return State::kBadRequest;
  if (malformed_) return State::kMalformed;
  if (size >= limit_ - text_.size()) {
    tooLarge_ = true;
    return State::kTooLarge;
  }
  text_.append(data, size);
  if (bodyStart_ == std::string::npos) {
    size_t found = text_.find(kHeaderEnd, scanFrom_, 4);
    if (found == std::string::npos) {
      scanFrom_ = text_.size() >= 3 ? text_.size() - 3 : 0;
      return State::kReading;
    }
    bodyStart_ = found + 4;
    OnHeaderEnd();
    if (tooLarge_) return State::kTooLarge;
    if (bad_) return State::kBadRequest;
    if (malformed_) return State::kMalformed;
  }
  if (completeAtHead_) return State::kComplete;
  if (isPost_ && hasLength_ && text_.size() - bodyStart_ == contentLength_) return State::kComplete;
  return State::kReading;
}

void RequestReader::OnHeaderEnd() {
  head_ = ReadRequestHead(Head());
  switch (head_.verdict) {
    case RequestHead::Verdict::kMalformed:
      malformed_ = true;
      return;
    case RequestHead::Verdict::kLengthTooLong:
      tooLarge_ = true;
      return;
    case RequestHead::Verdict::kConflictingLength:
      bad_ = true;  // read two ways, it could be smuggled
      return;
    case RequestHead::Verdict::kGood:
      break;
  }
  completeAtHead_ = head_.method == "GET" || head_.method == "OPTIONS";
  isPost_ = head_.method == "POST";
  if (!isPost_ || !head_.contentLength) return;
  hasLength_ = true;
  contentLength_ = *head_.contentLength;
  if (contentLength_ >= limit_ - bodyStart_) {
    tooLarge_ = true;
    return;
  }
  text_.reserve(bodyStart_ + contentLength_);
  AdviseHugePages(text_.data(), text_.capacity());
}

RequestReader::State RequestReader::Finish() {
  if (tooLarge_) return State::kTooLarge;
  if (bad_) return State::kBadRequest;
  if (malformed_) return State::kMalformed;
  if (!HeadComplete()) return State::kIncomplete;
  if (isPost_ && hasLength_ && text_.size() - bodyStart_ < contentLength_) return State::kIncomplete;
  return State::kComplete;
}
