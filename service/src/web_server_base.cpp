#include "service/web_server_base.h"

#include <climits>
#include <cstring>
#include <ctime>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "service/answer_text.h"
#include "service/http_header.h"
#include "service/log_file.h"
#include "service/request_gate.h"
#include "service/service_config.h"
#include "service/text_conversions.h"
#include "corvane/failure.h"
#include "toolkit/base64.h"

namespace {

constexpr const char kBanner[] = "OrvasWebserver (Windows)";
constexpr size_t kMaxContentLengthDigits = 18;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Calls `each(key, value)` for every "&"-separated item of [begin, end); an
// item without "=" is its own key and value.
template <class Each>
void ForEachPair(const char* begin, const char* end, Each&& each) {
  const char* item = begin;
  while (true) {
    const char* stop = static_cast<const char*>(std::memchr(item, '&', static_cast<size_t>(end - item)));
    if (!stop) stop = end;
    std::string_view pair(item, static_cast<size_t>(stop - item));
    size_t equals = pair.find('=');
    each(std::string(equals == std::string_view::npos ? pair : pair.substr(0, equals)),
         equals == std::string_view::npos ? pair : pair.substr(equals + 1));
    if (stop == end) break;
    item = stop + 1;
  }
}

// Removes up to two trailing "\r" or "\n" characters.
std::string_view TrimLineEnd(std::string_view text) {
  for (int i = 0; i < 2 && !text.empty() && (text.back() == '\r' || text.back() == '\n'); ++i) {
    text.remove_suffix(1);
  }
  return text;
}

// Cuts " HTTP/1.x" off a request target.
std::string_view CutProtocol(std::string_view text) {
  text = TrimLineEnd(text);
  if (text.size() > 7 && text.substr(text.size() - 8, 7) == "HTTP/1.") {
    text.remove_suffix(text.size() >= 9 ? 9 : text.size());
  }
  return text;
}

// The Basic credentials' text (the toolkit's Base64 decoder); empty when it
// is not Base64.
std::string DecodeCredentials(std::string_view text) {
  if (text.empty()) return std::string();
  try {
    return toolkit::ToString(toolkit::DecodeBase64(text));
  } catch (const corvane::Failure&) {
    return std::string();
  }
}

// Leading decimal digits (none read as 0); a number too long to be a real
// length reads as the largest size, which every limit refuses.
size_t LeadingNumber(std::string_view text) {
  size_t value = 0;
  size_t digits = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    if (++digits > kMaxContentLengthDigits) return SIZE_MAX;
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  return value;
}

// Pointer range of the next line of [pos, end): up to and including "\n".
std::string_view NextLine(const std::string& text, size_t pos) {
  size_t newline = text.find('\n', pos);
  size_t stop = newline == std::string::npos ? text.size() : newline + 1;
  return std::string_view(text).substr(pos, stop - pos);
}

}  // namespace

CWebServerBase::CWebServerBase() = default;
CWebServerBase::~CWebServerBase() = default;

void CWebServerBase::StoreRequest(std::string request) { rawRequest_ = std::move(request); }

void CWebServerBase::ResetParsed() {
  method_.clear();
  path_.clear();
  params_.clear();
  accept_.clear();
  acceptLanguage_.clear();
  acceptEncoding_.clear();
  userAgent_.clear();
  origin_.clear();
  referer_.clear();
  secFetchSite_.clear();
  requestMethodHeader_.clear();
  privateNetworkHeader_.clear();
  hasOrigin_ = hasReferer_ = hasSecFetchSite_ = hasRequestMethodHeader_ = false;
  conflictingPageOrigin_ = false;
  contentLength_ = 0;
  statusText_.clear();
  authorization_ = false;
  user_.clear();
  password_.clear();
}

bool CWebServerBase::ParseRequest() {
  ResetParsed();
  if (rawRequest_.empty()) return false;

  std::string_view line = NextLine(rawRequest_, 0);
  size_t unread = line.size();
  size_t targetFrom = 0;
  if (StartsWith(line, "GET")) {
    method_ = "GET";
    targetFrom = 3;
  } else if (StartsWith(line, "POST")) {
    method_ = "POST";
    targetFrom = 4;
  } else if (StartsWith(line, "OPTIONS")) {
    method_ = "OPTIONS";
    targetFrom = 7;
  } else {
    return false;
  }
  while (targetFrom < line.size() && line[targetFrom] == ' ') ++targetFrom;
  std::string_view target = line.substr(targetFrom);
  if (method_ == "POST") {
    size_t question = target.find('?');
    path_ = std::string(question == std::string_view::npos ? CutProtocol(target) : target.substr(0, question));
  } else {
    SplitGetReq(std::string(target));
  }
  statusText_ = "200 OK";

  while (unread < rawRequest_.size()) {
    line = NextLine(rawRequest_, unread);
    unread += line.size();
    if (line.front() == '\r' || line.front() == '\n') {
      if (method_ == "GET") break;
      if (method_ == "POST") {
        size_t available = rawRequest_.size() - unread;
        size_t take = contentLength_ < available ? contentLength_ : available;
        if (take == 0) return false;  // a POST without body data
        SplitPostReq(unread, unread + take);
        break;
      }
      continue;  // OPTIONS reads on past its blank line
    }
    size_t cut = line.find_first_of("\r\n");
    ParseHeaderLine(line.data(), line.data() + (cut == std::string_view::npos ? line.size() : cut));
  }
  return true;
}

void CWebServerBase::ParseHeaderLine(const char* begin, const char* end) {
  std::string_view line(begin, static_cast<size_t>(end - begin));
  struct Kept {
    std::string_view name;
    std::string* value;
    bool* seen;
    bool pageOrigin;  // a header the gate decides by: copies must agree
  };
  const Kept kept[] = {
      {"Accept", &accept_, nullptr, false},
      {"Accept-Language", &acceptLanguage_, nullptr, false},
      {"Accept-Encoding", &acceptEncoding_, nullptr, false},
      {"User-Agent", &userAgent_, nullptr, false},
      {"Origin", &origin_, &hasOrigin_, true},
      {"Access-Control-Request-Method", &requestMethodHeader_, &hasRequestMethodHeader_, false},
      {"Access-Control-Request-Private-Network", &privateNetworkHeader_, nullptr, false},
      {"Referer", &referer_, &hasReferer_, true},
      {"Sec-Fetch-Site", &secFetchSite_, &hasSecFetchSite_, true},
  };
  if (auto value = HeaderValue(line, "Authorization")) {
    constexpr std::string_view kBasic = "Basic ";
    if (!StartsWith(*value, kBasic)) return;
    authorization_ = true;
    std::string decoded = DecodeCredentials(value->substr(kBasic.size()));
    size_t colon = decoded.find(':');
    if (colon == std::string::npos) {
      user_ = password_ = decoded;
    } else {
      user_ = decoded.substr(0, colon);
      password_ = decoded.substr(colon + 1);
    }
    return;
  }
  if (auto value = HeaderValue(line, "Content-Length")) {
    contentLength_ = LeadingNumber(*value);
    return;
  }
  for (const Kept& header : kept) {
    auto value = HeaderValue(line, header.name);
    if (!value) continue;
    if (header.pageOrigin && *header.seen && *header.value != *value) conflictingPageOrigin_ = true;
    header.value->assign(*value);
    if (header.seen) *header.seen = true;
    // The page that sent the request names itself once in each.
    if (header.pageOrigin && hasOrigin_ && hasReferer_ && !IsOriginOfReferer(origin_, referer_)) {
      conflictingPageOrigin_ = true;
    }
    return;
  }
}

void CWebServerBase::SplitGetReq(std::string target) {
  std::string_view text = CutProtocol(target);
  size_t question = text.find('?');
  if (question == std::string_view::npos) {
    path_ = std::string(text);
    return;
  }
  path_ = std::string(text.substr(0, question));
  SplitQuery(text.data() + question + 1, text.data() + text.size());
}

void CWebServerBase::SplitPostReq(size_t begin, size_t end) {
  // The body's values are decoded in place inside the request text, and the
  // largest one takes the text's buffer over, so a large body is never
  // copied; the request text keeps its head.
  std::string_view body = TrimLineEnd(std::string_view(rawRequest_).substr(begin, end - begin));
  struct Pair {
    std::string key;
    size_t from;  // the value's place in rawRequest_
    size_t size;
  };
  std::vector<Pair> kept;
  std::unordered_set<std::string> keys;
  const char* const base = rawRequest_.data();
  ForEachPair(body.data(), body.data() + body.size(), [&](std::string key, std::string_view value) {
    if (!keys.insert(key).second) return;  // the first occurrence wins
    kept.push_back({std::move(key), static_cast<size_t>(value.data() - base), value.size()});
  });
  size_t largest = 0;
  for (size_t i = 1; i < kept.size(); ++i) {
    if (kept[i].size > kept[largest].size) largest = i;
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i == largest) continue;
    std::string value = rawRequest_.substr(kept[i].from, kept[i].size);
    UrlDecodeTwiceInPlace(value, 0, value.size());
    params_.emplace(std::move(kept[i].key), std::move(value));
  }
  std::string head = rawRequest_.substr(0, begin);
  std::string value = std::move(rawRequest_);
  UrlDecodeTwiceInPlace(value, kept[largest].from, kept[largest].size);
  params_.emplace(std::move(kept[largest].key), std::move(value));
  rawRequest_ = std::move(head);
}

void CWebServerBase::SplitQuery(const char* begin, const char* end) {
  ForEachPair(begin, end, [this](std::string key, std::string_view view) {
    if (params_.count(key)) return;
    std::string value(view);
    UrlDecodeTwiceInPlace(value, 0, value.size());
    params_.emplace(std::move(key), std::move(value));
  });
}

void CWebServerBase::AdoptRequest(CWebServerBase& other) {
  rawRequest_ = std::move(other.rawRequest_);
  other.rawRequest_.clear();
  method_ = other.method_;
  path_ = other.path_;
  params_ = std::move(other.params_);
  other.params_.clear();
  auto callback = params_.find("callback");
  if (callback != params_.end()) other.params_.insert(*callback);
  accept_ = other.accept_;
  acceptLanguage_ = other.acceptLanguage_;
  acceptEncoding_ = other.acceptEncoding_;
  userAgent_ = other.userAgent_;
  origin_ = other.origin_;
  referer_ = other.referer_;
  secFetchSite_ = other.secFetchSite_;
  requestMethodHeader_ = other.requestMethodHeader_;
  privateNetworkHeader_ = other.privateNetworkHeader_;
  hasOrigin_ = other.hasOrigin_;
  hasReferer_ = other.hasReferer_;
  hasSecFetchSite_ = other.hasSecFetchSite_;
  hasRequestMethodHeader_ = other.hasRequestMethodHeader_;
  conflictingPageOrigin_ = other.conflictingPageOrigin_;
  contentLength_ = other.contentLength_;
  statusText_ = other.statusText_;
  authorization_ = other.authorization_;
  user_ = other.user_;
  password_ = other.password_;
}

std::string CWebServerBase::GetParam(const std::string& key) const {
  auto found = params_.find(key);
  return found == params_.end() ? std::string() : found->second;
}

std::string CWebServerBase::TakeParam(const std::string& key) {
  auto found = params_.find(key);
  return found == params_.end() ? std::string() : std::move(found->second);
}

std::string CWebServerBase::TakeAnswerValue(const std::string& key) {
  auto found = answers_.find(key);
  if (found == answers_.end()) return std::string();
  const ValueForm form = FormOf(key);
  if (form == ValueForm::kAsItStands) return std::move(found->second);
  std::string value;
  AppendValueInForm(form, found->second, value);
  found->second.clear();
  return value;
}

void CWebServerBase::AddParam(const std::string& key, const std::string& value) {
  if (value.empty()) return;
  params_.emplace(key, value);
}

int CWebServerBase::ReplaceParam(const std::string& key, std::string value) {
  auto found = params_.find(key);
  if (found == params_.end()) return -1;
  found->second = std::move(value);
  return 0;
}

void CWebServerBase::SetAnswer(const std::string& key, std::string value) {
  if (key.empty()) return;
  try {
    answers_.try_emplace(key, std::move(value));
  } catch (...) {
  }
}

void CWebServerBase::SetPlainAnswer(const std::string& key, std::string value) {
  SetAnswerInForm(key, std::move(value), ValueForm::kAsItStands);
}

void CWebServerBase::SetAnswerInForm(const std::string& key, std::string bytes, ValueForm form) {
  if (key.empty() || answers_.count(key) != 0) return;
  try {
    plainAnswers_.try_emplace(key, form);
    answers_.try_emplace(key, std::move(bytes));
  } catch (...) {
    plainAnswers_.erase(key);
  }
}

ValueForm CWebServerBase::FormOf(const std::string& key) const {
  auto found = plainAnswers_.find(key);
  return found == plainAnswers_.end() ? ValueForm::kAsItStands : found->second;
}

std::string CWebServerBase::GetAnswerValue(const std::string& key) const {
  auto found = answers_.find(key);
  if (found == answers_.end()) return std::string();
  const ValueForm form = FormOf(key);
  if (form == ValueForm::kAsItStands) return found->second;
  std::string value;
  AppendValueInForm(form, found->second, value);
  return value;
}

void CWebServerBase::ClearAnswer(int clearRaw) {
  answers_.clear();
  plainAnswers_.clear();
  if (clearRaw != 0) rawAnswer_.clear();
}

void CWebServerBase::SetRawAnswer(std::string text) { rawAnswer_ = std::move(text); }

size_t CWebServerBase::AnswerBodySize(Longest* longest) const {
  if (longest) *longest = Longest();
  if (!rawAnswer_.empty()) return rawAnswer_.size();
  size_t size = 4;  // [{ }]
  for (const auto& [key, value] : answers_) {
    const auto plain = plainAnswers_.find(key);
    const size_t written = plain != plainAnswers_.end() ? ValueSizeInForm(plain->second, value) : JsonEscapedSize(value);
    size += JsonEscapedSize(key) + written + 6;
    const bool unescaped = plain != plainAnswers_.end() || written == value.size();
    if (longest && unescaped && (!longest->key || written > longest->size)) *longest = Longest{&key, written};
  }
  return answers_.empty() ? size : size - 1;  // "k":"v" and a comma between pairs
}

void CWebServerBase::AppendAnswerBody(std::string& out, const std::string* leaveOut, size_t* at) const {
  if (!rawAnswer_.empty()) {
    if (&rawAnswer_ == leaveOut) {
      *at = out.size();
    } else {
      out += rawAnswer_;
    }
    return;
  }
  out += "[{";
  bool first = true;
  for (const auto& [key, value] : answers_) {
    if (!first) out += ',';
    first = false;
    out += '"';
    JsonEscapeAppend(key, out);
    out += "\":\"";
    const auto plain = plainAnswers_.find(key);
    if (&value == leaveOut) {
      *at = out.size();
    } else if (plain != plainAnswers_.end()) {
      AppendValueInForm(plain->second, value, out);
    } else {
      JsonEscapeAppend(value, out);
    }
    out += '"';
  }
  out += "}]";
}

std::string* CWebServerBase::LargeAnswerValue(const Longest& longest) {
  if (!rawAnswer_.empty()) return rawAnswer_.size() >= kLargeAnswerValue ? &rawAnswer_ : nullptr;
  if (!longest.key || longest.size < kLargeAnswerValue) return nullptr;
  return &answers_.at(*longest.key);
}

std::string CWebServerBase::BuildAnswerBody() const {
  std::string body;
  body.reserve(AnswerBodySize());
  AppendAnswerBody(body);
  return body;
}

int CWebServerBase::IsPrivateNetworkPreflight() const {
  return method_ == "OPTIONS" && privateNetworkHeader_ == "true" ? 1 : 0;
}

int CWebServerBase::IsCorsPreflight() const {
  return method_ == "OPTIONS" && hasRequestMethodHeader_ ? 1 : 0;
}

HttpAnswer CWebServerBase::ReturnRequest() {
  try {
    std::string errorCode = GetAnswerValue("errorCode");
    if (!errorCode.empty() && errorCode != "0") {
      GetLogFile()->Write(LogLevel::kNotice, 0, "CorvanePellaryQDX_errorCode:", errorCode);
    }
    const std::string callback = GetParam("callback");
    const bool jsonp = IsCallbackName(callback);
    Longest longest;
    const size_t bodySize = AnswerBodySize(&longest) + (jsonp ? callback.size() + 2 : 0);
    std::string head;
    head.reserve(320);
    head += "HTTP/1.1 ";
    head += statusText_.empty() ? "200 OK" : statusText_;
    head += "\nDate: ";
    head += HttpDateText(std::time(nullptr));
    head += "\nServer: ";
    head += kBanner;
    head += "\nConnection: close\nContent-Type: text/html; charset=UTF-8\nContent-Length: ";
    head += std::to_string(bodySize);
    head += "\nCache-Control: no-cache\n";
    if (hasOrigin_ && !conflictingPageOrigin_ && GetServiceConfig().IsOriginAllowed(origin_)) {
      if (IsPrivateNetworkPreflight()) head += "Access-Control-Allow-Private-Network: true\n";
      head += "Access-Control-Allow-origin: ";
      head += origin_;
      head += "\n";
    }
    head += "\n";
    std::string* large = LargeAnswerValue(longest);
    const ValueForm largeForm = large && large != &rawAnswer_ ? FormOf(*longest.key) : ValueForm::kAsItStands;
    std::string answer;
    answer.reserve(head.size() + bodySize + 1 - (large ? (large == &rawAnswer_ ? large->size() : longest.size) : 0));
    answer += head;
    if (jsonp) {
      answer += callback;
      answer += '(';
    }
    size_t largeAt = 0;
    AppendAnswerBody(answer, large, &largeAt);
    if (jsonp) answer += ')';
    answer += "\n";
    if (endLogged_) GetLogFile()->Write(LogLevel::kNotice, 0, path_, "Operate End ");
    if (large) return HttpAnswer(std::move(answer), std::move(*large), largeAt, largeForm);
    return HttpAnswer(std::move(answer));
  } catch (...) {
    return HttpAnswer();
  }
}

std::string CWebServerBase::IntToString(int value) {
  try {
    return std::to_string(value);
  } catch (...) {
    return std::string();
  }
}
