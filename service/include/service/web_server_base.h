// The per-request object of sealhost. It holds one raw HTTP request and its
// head as the one reader of heads read it (request_head.h: method, path,
// query and the few header values it keeps), parses the form parameters
// once (values percent-decoded twice, the first occurrence of a key wins);
// a POST body's values are decoded in place and the largest
// takes the request text's buffer over, so the request text keeps only its
// head (values move on from there: TakeParam, the moving SetAnswer), and
// collects the answer as key/value pairs that ReturnRequest turns into the
// complete HTTP answer (an HttpAnswer) (JSON, or JSONP when a valid "callback" is given).
// Every operation class derives from it and overrides RunOperation, which
// switches on the function type and returns ReturnRequest(). An object
// serves one request on one thread and is then destroyed.
#pragma once

#include <map>
#include <string>

#include "corvane/go_on.h"
#include "service/answer_value_form.h"
#include "service/caller_verdict.h"
#include "service/http_answer.h"
#include "service/request_head.h"

class CWebServerBase {
 public:
  CWebServerBase();
  virtual ~CWebServerBase();
  CWebServerBase(const CWebServerBase&) = delete;
  CWebServerBase& operator=(const CWebServerBase&) = delete;

  // The operation entry: runs the handler of the function type and returns
  // the complete HTTP answer (normally `return ReturnRequest();`). An
  // exception that escapes it is answered by the driver's fallback.
  virtual HttpAnswer RunOperation() = 0;

  // ---- request side
  // The raw request; taken by value so that a caller can move a large one in.
  // ParseRequest reads its head.
  void StoreRequest(std::string request);
  // The raw request with its head as the read loop read it already:
  // ParseRequest does not read the head again.
  void StoreRequest(RequestHead head, std::string request);
  // True when parsed to its end; false for an empty request, a head that is
  // not good, an unknown method or a POST without body data (what was parsed
  // before stays set).
  bool ParseRequest();
  // Takes over the parsed request of `other` (raw text, method, path,
  // parameters, headers) without parsing it again; `other` keeps only its
  // path, its header values and its "callback" parameter.
  void AdoptRequest(CWebServerBase& other);

  // The head's fields, as the gate and the router read them.
  const RequestHead& Head() const { return head_; }
  std::string GetPath() const { return head_.path; }
  const std::string& Method() const { return head_.method; }
  // The raw request; after parsing, a POST's only up to its body.
  const std::string& RawRequest() const { return rawRequest_; }
  // The value of `key`, or an empty text. Keys match byte for byte.
  std::string GetParam(const std::string& key) const;
  // The value of `key` moved out (the key stays, with an empty value), for
  // a handler that reads a large value once.
  std::string TakeParam(const std::string& key);
  bool HasParam(const std::string& key) const { return params_.count(key) != 0; }
  const std::map<std::string, std::string>& Params() const { return params_; }
  // Inserts unless the value is empty; an existing key keeps its value.
  void AddParam(const std::string& key, const std::string& value);
  // 0 after replacing an existing key's value; -1 (nothing added) otherwise.
  int ReplaceParam(const std::string& key, std::string value);
  void SetFunctionType(int type) { functionType_ = type; }
  int FunctionType() const { return functionType_; }
  // The check that work in steps asks whether the request's client still
  // waits (corvane/go_on.h); the connection sets it, and until then the
  // work always goes on.
  void SetGoOnCheck(corvane::GoOnCheck& check) { goOn_ = &check; }
  corvane::GoOnCheck& GoOn() const { return *goOn_; }

  // Kept header values (empty when absent) and whether the header was seen.
  std::string GetOrigin() const { return head_.origin; }
  bool HasOrigin() const { return head_.hasOrigin; }
  const std::string& Referer() const { return head_.referer; }
  bool HasReferer() const { return head_.hasReferer; }
  const std::string& SecFetchSite() const { return head_.secFetchSite; }
  bool HasSecFetchSite() const { return head_.hasSecFetchSite; }
  // Two Origin, Referer or Sec-Fetch-Site headers with different values, or
  // an Origin that is not the origin of the Referer.
  bool HasConflictingPageOrigin() const;
  // The gate's verdict on the caller (request_gate.h): judged at the first
  // call and kept with the head, which AdoptRequest hands on, so the gates
  // and the answer's access-control line all use this one verdict.
  CallerVerdict JudgedCaller();
  const std::string& Accept() const { return head_.accept; }
  const std::string& AcceptLanguage() const { return head_.acceptLanguage; }
  const std::string& AcceptEncoding() const { return head_.acceptEncoding; }
  const std::string& UserAgent() const { return head_.userAgent; }
  const std::string& RequestMethodHeader() const { return head_.requestMethodHeader; }
  bool HasRequestMethodHeader() const { return head_.hasRequestMethodHeader; }
  const std::string& PrivateNetworkHeader() const { return head_.privateNetworkHeader; }
  // Content-Length as the head reader read it (0 when absent).
  size_t ContentLength() const { return head_.contentLength.value_or(0); }
  const std::string& StatusText() const { return statusText_; }

  // ---- answer side
  // An empty key is ignored; a key already present keeps its first value.
  // The value is taken by value so that a large one can be moved in.
  void SetAnswer(const std::string& key, std::string value);
  // The same for a value that holds no byte JSON escapes (Base64 text): the
  // answer writer takes it as it stands, without looking through it.
  void SetPlainAnswer(const std::string& key, std::string value);
  // The same for bytes that the answer carries in `form`: they are encoded
  // only as the answer is written (a large value a piece at a time, never
  // whole).
  void SetAnswerInForm(const std::string& key, std::string bytes, ValueForm form);
  // The value of `key` as the answer carries it, or an empty text.
  std::string GetAnswerValue(const std::string& key) const;
  // The value of `key` moved out (the key stays, with an empty value).
  std::string TakeAnswerValue(const std::string& key);
  const std::map<std::string, std::string>& Answers() const { return answers_; }
  // Empties the whole answer: the answer map and the raw answer.
  void ClearAnswer();
  // Empties the answer map only; a raw answer stays.
  void ClearAnswerPairs();
  // A complete body text (a list operation's own array); it replaces the
  // map-built body.
  void SetRawAnswer(std::string text);
  const std::string& RawAnswer() const { return rawAnswer_; }

  // The body before any JSONP wrapping: the raw answer, or [{"k":"v",...}]
  // with keys and values JSON-escaped.
  std::string BuildAnswerBody() const;
  // The complete HTTP answer (head, body, one uncounted line feed), written
  // once into one text of its exact size. A raw answer, or else the longest
  // answer value that needs no escape, of at least kLargeAnswerValue bytes
  // as written, is moved into the answer as its own part instead (in its
  // form): it is never copied.
  // Never throws.
  HttpAnswer ReturnRequest();
  static constexpr size_t kLargeAnswerValue = 65536;
  // ReturnRequest leaves its "Operate End" line out: a line of the caller
  // stands for the request (a refusal).
  void LeaveEndUnlogged() { endLogged_ = false; }
  // OPTIONS with "Access-Control-Request-Private-Network: true".
  int IsPrivateNetworkPreflight() const;
  // OPTIONS with an "Access-Control-Request-Method" header.
  int IsCorsPreflight() const;

  // ---- helpers every operation may use
  static std::string IntToString(int value);

 private:
  void SplitPostReq(size_t begin, size_t end);
  // The answer value that needs no escape and is the longest as written
  // (the first of that length): its key (null when every value needs
  // escapes) and its length as written.
  struct Longest {
    const std::string* key = nullptr;
    size_t size = 0;
  };
  // The body's size; `longest` (when given) receives the longest value that
  // needs no escape.
  size_t AnswerBodySize(Longest* longest = nullptr) const;
  // Writes the body; the value `leaveOut` points at is left out and `at`
  // receives where it belongs.
  void AppendAnswerBody(std::string& out, const std::string* leaveOut = nullptr, size_t* at = nullptr) const;
  // The text that goes out as a part of its own: a large raw answer, else the
  // value of `longest` (from AnswerBodySize) when it is large; else null.
  std::string* LargeAnswerValue(const Longest& longest);
  // The form of the answer value of `key`; kAsItStands for any value
  // set without one.
  ValueForm FormOf(const std::string& key) const;
  void SplitQuery(const char* begin, const char* end);

  std::string rawRequest_;
  RequestHead head_;
  bool headRead_ = false;  // head_ holds the head of rawRequest_
  std::map<std::string, std::string> params_;
  std::string statusText_;
  std::string rawAnswer_;
  std::map<std::string, std::string> answers_;
  std::map<std::string, ValueForm> plainAnswers_;  // keys of values that need no escape, and their forms
  int functionType_ = 0;
  corvane::GoOnCheck* goOn_ = &corvane::AlwaysGoOn();
  bool endLogged_ = true;
};
