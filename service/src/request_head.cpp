#include "service/request_head.h"

#include "platform/leading_number.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr size_t kMaxLengthDigits = 18;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Cuts " HTTP/1.x" off a request target.
std::string_view CutProtocol(std::string_view text) {
  if (text.size() > 7 && text.substr(text.size() - 8, 7) == "HTTP/1.") {
    text.remove_suffix(text.size() >= 9 ? 9 : text.size());
  }
  return text;
}

void ReadRequestLine(std::string_view line, RequestHead& head) {
  size_t targetFrom = 0;
  for (const char* method : {"GET", "POST", "OPTIONS"}) {
    if (StartsWith(line, method)) {
      head.method = method;
      targetFrom = head.method.size();
      break;
    }
  }
  if (head.method.empty()) return;
  while (targetFrom < line.size() && line[targetFrom] == ' ') ++targetFrom;
  const std::string_view target = line.substr(targetFrom);
  if (head.method == "POST") {
    const size_t question = target.find('?');
    head.path = std::string(question == std::string_view::npos ? CutProtocol(target) : target.substr(0, question));
    return;
  }
  const std::string_view text = CutProtocol(target);
  const size_t question = text.find('?');
  head.path = std::string(text.substr(0, question));
  if (question != std::string_view::npos) {
    head.hasQuery = true;
    head.query = std::string(text.substr(question + 1));
  }
}

// A kept field: its value replaces an earlier one; the copies of a
// page-origin field must agree.
void Keep(std::string_view value, std::string& kept, bool* seen, bool pageOrigin, RequestHead& head) {
  if (pageOrigin && *seen && kept != value) head.pageOriginCopiesDiffer = true;
  kept.assign(value);
  if (seen) *seen = true;
}

// One field line; false when it ends the reading (the verdict is set).
bool ReadFieldLine(std::string_view line, RequestHead& head) {
  if (!line.empty() && IsBlank(line.front())) {
    head.verdict = RequestHead::Verdict::kMalformed;  // folded onto the line before
    return false;
  }
  const size_t colon = line.find(':');
  const std::string_view name = line.substr(0, colon);
  for (char c : name) {
    if (IsControl(c) || (colon != std::string_view::npos && c == ' ')) {
      head.verdict = RequestHead::Verdict::kMalformed;
      return false;
    }
  }
  if (colon == std::string_view::npos) return true;
  const std::string_view value = TrimBlanks(line.substr(colon + 1));
  if (EqualsNoCase(name, "Content-Length")) {
    if (value.empty()) {
      head.verdict = RequestHead::Verdict::kMalformed;
      return false;
    }
    // Digits alone: "13,5", "13abc" or "+13" is no length. Whichever comes
    // first decides: a nineteenth digit (too long) or another character.
    const auto number = platform::ReadLeadingNumber(value, platform::NumberForm::kDigitsOnly);
    if (number.end > kMaxLengthDigits) {
      head.verdict = RequestHead::Verdict::kLengthTooLong;
      return false;
    }
    if (number.end != value.size()) {
      head.verdict = RequestHead::Verdict::kMalformed;
      return false;
    }
    const auto parsed = static_cast<size_t>(number.value);
    if (head.contentLength && *head.contentLength != parsed) {
      head.verdict = RequestHead::Verdict::kConflictingLength;
      return false;
    }
    head.contentLength = parsed;
  } else if (EqualsNoCase(name, "Expect")) {
    head.expectsContinue = EqualsNoCase(value, "100-continue");
  } else if (EqualsNoCase(name, "Accept")) {
    Keep(value, head.accept, nullptr, false, head);
  } else if (EqualsNoCase(name, "Accept-Language")) {
    Keep(value, head.acceptLanguage, nullptr, false, head);
  } else if (EqualsNoCase(name, "Accept-Encoding")) {
    Keep(value, head.acceptEncoding, nullptr, false, head);
  } else if (EqualsNoCase(name, "User-Agent")) {
    Keep(value, head.userAgent, nullptr, false, head);
  } else if (EqualsNoCase(name, "Origin")) {
    Keep(value, head.origin, &head.hasOrigin, true, head);
  } else if (EqualsNoCase(name, "Referer")) {
    Keep(value, head.referer, &head.hasReferer, true, head);
  } else if (EqualsNoCase(name, "Sec-Fetch-Site")) {
    Keep(value, head.secFetchSite, &head.hasSecFetchSite, true, head);
  } else if (EqualsNoCase(name, "Access-Control-Request-Method")) {
    Keep(value, head.requestMethodHeader, &head.hasRequestMethodHeader, false, head);
  } else if (EqualsNoCase(name, "Access-Control-Request-Private-Network")) {
    Keep(value, head.privateNetworkHeader, nullptr, false, head);
  }
  return true;
}

}  // namespace

RequestHead ReadRequestHead(std::string_view text) {
  RequestHead head;
  bool first = true;
  while (!text.empty()) {
    const size_t end = text.find(kLineEnd);
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + kLineEnd.size());
    if (line.find_first_of("\r\n") != std::string_view::npos) {
      head.verdict = RequestHead::Verdict::kMalformed;  // a bare CR or LF
      return head;
    }
    if (first) {
      first = false;
      ReadRequestLine(line, head);
      continue;
    }
    if (line.empty()) break;  // the blank line
    if (!ReadFieldLine(line, head)) return head;
  }
  return head;
}

size_t RequestHeadSize(std::string_view request) {
  const size_t blank = request.find("\r\n\r\n");
  return blank == std::string_view::npos ? request.size() : blank + 4;
}
