#include "service/web_server_base.h"

#include <cstring>
#include <ctime>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/percent_coding.h"
#include "service/answer_text.h"
#include "service/log_file.h"
#include "service/request_gate.h"
#include "service/service_config.h"

namespace {

constexpr const char kBanner[] = "OrvasWebserver (Windows)";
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

}  // namespace

CWebServerBase::CWebServerBase() = default;
CWebServerBase::~CWebServerBase() = default;

void CWebServerBase::StoreRequest(std::string request) {
  rawRequest_ = std::move(request);
  headRead_ = false;
}

void CWebServerBase::StoreRequest(RequestHead head, std::string request) {
  rawRequest_ = std::move(request);
  head_ = std::move(head);
  headRead_ = true;
}

bool CWebServerBase::HasConflictingPageOrigin() const { return ::HasConflictingPageOrigin(head_); }

CallerVerdict CWebServerBase::JudgedCaller() { return KeptCallerVerdict(head_, GetServiceConfig()); }

bool CWebServerBase::ParseRequest() {
  params_.clear();
  statusText_.clear();
  const size_t headSize = RequestHeadSize(rawRequest_);
  if (!headRead_) {
    if (rawRequest_.empty()) {
      head_ = RequestHead();
      return false;
    }
    head_ = ReadRequestHead(std::string_view(rawRequest_).substr(0, headSize));
    headRead_ = true;
  }
  if (head_.verdict != RequestHead::Verdict::kGood || head_.method.empty()) return false;
  statusText_ = "200 OK";
  if (head_.method != "POST") {
    if (head_.hasQuery) SplitQuery(head_.query.data(), head_.query.data() + head_.query.size());
    return true;
  }
  const size_t available = rawRequest_.size() - headSize;
  const size_t length = ContentLength();
  const size_t take = length < available ? length : available;
  if (take == 0) return false;  // a POST without body data
  SplitPostReq(headSize, headSize + take);
  return true;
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
    platform::UrlDecodeTwiceInPlace(value, 0, value.size());
    params_.emplace(std::move(kept[i].key), std::move(value));
  }
  std::string head = rawRequest_.substr(0, begin);
  std::string value = std::move(rawRequest_);
  platform::UrlDecodeTwiceInPlace(value, kept[largest].from, kept[largest].size);
  params_.emplace(std::move(kept[largest].key), std::move(value));
  rawRequest_ = std::move(head);
}

void CWebServerBase::SplitQuery(const char* begin, const char* end) {
  ForEachPair(begin, end, [this](std::string key, std::string_view view) {
    if (params_.count(key)) return;
    std::string value(view);
    platform::UrlDecodeTwiceInPlace(value, 0, value.size());
    params_.emplace(std::move(key), std::move(value));
  });
}

void CWebServerBase::AdoptRequest(CWebServerBase& other) {
  rawRequest_ = std::move(other.rawRequest_);
  other.rawRequest_.clear();
  head_ = other.head_;
  headRead_ = true;
  params_ = std::move(other.params_);
  other.params_.clear();
  auto callback = params_.find("callback");
  if (callback != params_.end()) other.params_.insert(*callback);
  statusText_ = other.statusText_;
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

void CWebServerBase::ClearAnswer() {
  ClearAnswerPairs();
  rawAnswer_.clear();
}

void CWebServerBase::ClearAnswerPairs() {
  answers_.clear();
  plainAnswers_.clear();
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
  return head_.method == "OPTIONS" && head_.privateNetworkHeader == "true" ? 1 : 0;
}

int CWebServerBase::IsCorsPreflight() const {
  return head_.method == "OPTIONS" && head_.hasRequestMethodHeader ? 1 : 0;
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
    if (head_.hasOrigin && JudgedCaller() == CallerVerdict::kMayRun) {
      if (IsPrivateNetworkPreflight()) head += "Access-Control-Allow-Private-Network: true\n";
      head += "Access-Control-Allow-origin: ";
      head += head_.origin;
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
    if (endLogged_) GetLogFile()->Write(LogLevel::kNotice, 0, head_.path, "Operate End ");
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
