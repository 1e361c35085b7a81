#include "service/request_reader.h"

#include <optional>

#include "service/http_header.h"
#include "service/memory_reuse.h"

namespace {

constexpr char kHeaderEnd[] = "\r\n\r\n";
constexpr size_t kMaxDigits = 18;

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char y = (b[i] >= 'A' && b[i] <= 'Z') ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A field line HTTP/1.1 forbids: a folded continuation of the line before,
// or whitespace between the field name and its colon.
bool IsForbiddenFieldLine(std::string_view line) {
  if (!line.empty() && IsBlank(line.front())) return true;
  const size_t colon = line.find(':');
  const std::string_view name = line.substr(0, colon);
  return colon != std::string_view::npos && name.find_first_of(" \t") != std::string_view::npos;
}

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
  if (isGet_) return State::kComplete;
  if (isPost_ && hasLength_ && text_.size() - bodyStart_ == contentLength_) return State::kComplete;
  return State::kReading;
}

void RequestReader::OnHeaderEnd() {
  isGet_ = text_.compare(0, 3, "GET") == 0;
  isPost_ = text_.compare(0, 4, "POST") == 0;
  std::string_view head(text_.data(), bodyStart_);
  size_t lineStart = head.find('\n');
  std::optional<size_t> length;
  while (lineStart != std::string_view::npos && lineStart + 1 < head.size()) {
    ++lineStart;
    size_t lineEnd = head.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = head.size();
    std::string_view line = head.substr(lineStart, lineEnd - lineStart);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (IsForbiddenFieldLine(line)) {
      malformed_ = true;
      return;
    }
    if (auto expect = HeaderValue(line, "Expect")) {
      expectsContinue_ = EqualsNoCase(*expect, "100-continue");
    } else if (auto value = HeaderValue(line, "Content-Length")) {
      size_t parsed = 0;
      size_t digits = 0;
      if (value->empty()) {
        malformed_ = true;
        return;
      }
      for (char c : *value) {
        if (c < '0' || c > '9') {
          malformed_ = true;  // "13,5" or "13abc" is no length
          return;
        }
        if (++digits > kMaxDigits) {
          tooLarge_ = true;
          return;
        }
        parsed = parsed * 10 + static_cast<size_t>(c - '0');
      }
      if (length && *length != parsed) {
        bad_ = true;  // read two ways, it could be smuggled
        return;
      }
      length = parsed;
    }
    lineStart = lineEnd;
  }
  if (!isPost_ || !length) return;
  hasLength_ = true;
  contentLength_ = *length;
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
