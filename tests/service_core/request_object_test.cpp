// The request object: parsing of the request line, parameters and kept
// headers, and the answer writer (JSON escaping, JSONP callback rule, head
// lines, access-control lines, preflights).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/percent_coding.h"
#include "service/answer_text.h"
#include "service/service_config.h"
#include "service/web_server_base.h"
#include "service/web_server_type.h"
#include "toolkit/base64.h"

namespace {

class Request : public CWebServerBase {
 public:
  explicit Request(const std::string& raw) {
    StoreRequest(raw);
    parsed = ParseRequest();
  }
  HttpAnswer RunOperation() override { return ReturnRequest(); }
  int parsed = 0;
};

std::string Get(const std::string& target, const std::string& headers = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

std::string Post(const std::string& target, const std::string& body, const std::string& headers = "") {
  return "POST " + target + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers +
         "\r\n" + body;
}

// Splits an answer into head (up to and including the empty line) and rest.
std::pair<std::string, std::string> SplitAnswer(const HttpAnswer& parts) {
  const std::string answer = parts.Text();
  size_t end = answer.find("\n\n");
  return {answer.substr(0, end + 2), answer.substr(end + 2)};
}

class AllowedOrigins : public ::testing::Test {
 protected:
  void SetUp() override {
    ServiceConfig config;
    config.AllowOrigins({"https://good.example", "http://127.0.0.1:8080"}, LocalNames::OfThisMachine());
    SetServiceConfig(config);
  }
  void TearDown() override { SetServiceConfig(ServiceConfig{}); }
};

TEST(RequestParser, ParametersFollowTheFormRules) {
  struct Case {
    std::string query;
    std::string key;
    std::string value;
    bool present;
  };
  const Case cases[] = {
      {"a=1&a=2", "a", "1", true},           // the first occurrence wins
      {"v=%2541", "v", "A", true},           // decoded twice
      {"v=%252525", "v", "%25", true},       // ... and only twice
      {"c", "c", "c", true},                 // no "=": key and value are the item
      {"d=&e=1", "d", "", true},             // an empty value is stored
      {"a=1&&b=2", "", "", true},            // two "&" store an empty key
      {"p=1+2", "p", "1+2", true},           // "+" stays "+"
      {"k%41=1", "k%41", "1", true},         // keys are not decoded
      {"pin=1", "PIN", "", false},           // names compare byte for byte
      {"x=%-1%4", "x", "%-1%4", true},       // broken escapes stay as they are
      {"x=%zz", "x", "S", true},             // letters past F still count as digits
  };
  for (const Case& c : cases) {
    Request request(Get("/GetVersion?" + c.query));
    EXPECT_EQ(request.GetPath(), "/GetVersion") << c.query;
    EXPECT_EQ(request.HasParam(c.key), c.present) << c.query;
    EXPECT_EQ(request.GetParam(c.key), c.value) << c.query;
  }
}

TEST(RequestParser, RequestLineAndPath) {
  struct Case {
    std::string raw;
    std::string method;
    std::string path;
    int parsed;
  };
  const Case cases[] = {
      {Get("/PelDetachedSign"), "GET", "/PelDetachedSign", 1},
      {"GET    /a?x=1 HTTP/1.0\r\n\r\n", "GET", "/a", 1},
      {Post("/PelDetachedSign", "a=1"), "POST", "/PelDetachedSign", 1},
      {Post("/PelDetachedSign?callback=cb", "a=1"), "POST", "/PelDetachedSign", 1},
      {"OPTIONS /x?y=2 HTTP/1.1\r\n\r\n", "OPTIONS", "/x", 1},
      {"PUT /x HTTP/1.1\r\n\r\n", "", "", 0},
      {"", "", "", 0},
      {"GET /no-line-end", "GET", "/no-line-end", 1},
  };
  for (const Case& c : cases) {
    Request request(c.raw);
    EXPECT_EQ(request.Method(), c.method) << c.raw;
    EXPECT_EQ(request.GetPath(), c.path) << c.raw;
    EXPECT_EQ(request.parsed, c.parsed) << c.raw;
  }
}

TEST(RequestParser, PostBodyIsExactlyContentLengthBytesAndKeepsNulBytes) {
  Request shorter("POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\na=123456");
  EXPECT_EQ(shorter.GetParam("a"), "123");
  EXPECT_FALSE(shorter.HasParam("callback"));

  std::string body = std::string("data=a\0b", 8) + "&callback=cb";
  Request withNul(Post("/x", body));
  EXPECT_EQ(withNul.GetParam("data"), std::string("a\0b", 3));
  EXPECT_EQ(withNul.GetParam("callback"), "cb");

  Request queryIgnored(Post("/x?q=1", "a=1"));
  EXPECT_FALSE(queryIgnored.HasParam("q"));

  Request noBody("POST /x HTTP/1.1\r\n\r\n");
  EXPECT_EQ(noBody.parsed, 0);
  EXPECT_EQ(noBody.GetPath(), "/x");
  EXPECT_TRUE(noBody.Params().empty());
}

TEST(RequestParser, KeptHeaderNamesCompareWithoutCaseAndTheBlankIsOptional) {
  Request request(Get("/x", "origin: https://lower.example\r\nOrigin:https://nospace.example\r\n"
                            "referer:\thttps://page.example/a/b?c \r\nSec-Fetch-Site: cross-site\r\n"
                            "User-Agent: UA\r\nAccess-Control-Request-Method: POST\r\n"));
  EXPECT_TRUE(request.HasOrigin());
  EXPECT_TRUE(request.HasConflictingPageOrigin());
  EXPECT_EQ(request.Referer(), "https://page.example/a/b?c");
  EXPECT_EQ(request.SecFetchSite(), "cross-site");
  EXPECT_EQ(request.UserAgent(), "UA");
  EXPECT_TRUE(request.HasRequestMethodHeader());

  Request later(Get("/x", "Origin: https://a.example\r\nOrigin: https://b.example\r\n"));
  EXPECT_EQ(later.GetOrigin(), "https://b.example");
  EXPECT_TRUE(later.HasConflictingPageOrigin());
  Request same(Get("/x", "Origin: https://a.example\r\nORIGIN:https://a.example\r\n"));
  EXPECT_EQ(same.GetOrigin(), "https://a.example");
  EXPECT_FALSE(same.HasConflictingPageOrigin());
}

TEST(RequestObject, AnswerAndParameterMaps) {
  Request request(Get("/x?a=1"));
  request.SetAnswer("errorCode", "0");
  request.SetAnswer("errorCode", "-1");
  request.SetAnswer("", "ignored");
  EXPECT_EQ(request.GetAnswerValue("errorCode"), "0");
  EXPECT_EQ(request.Answers().size(), 1u);
  request.ClearAnswer();
  request.SetAnswer("errorCode", "-2");
  EXPECT_EQ(request.GetAnswerValue("errorCode"), "-2");

  request.AddParam("a", "9");
  request.AddParam("b", "");
  EXPECT_EQ(request.GetParam("a"), "1");
  EXPECT_FALSE(request.HasParam("b"));
  EXPECT_EQ(request.ReplaceParam("a", "2"), 0);
  EXPECT_EQ(request.ReplaceParam("z", "2"), -1);
  EXPECT_EQ(request.GetParam("a"), "2");
  EXPECT_FALSE(request.HasParam("z"));
  EXPECT_EQ(CWebServerBase::IntToString(-20001), "-20001");
}

TEST(AnswerWriter, BodyIsJsonInKeyOrderWithEscaping) {
  Request request(Get("/x"));
  EXPECT_EQ(request.BuildAnswerBody(), "[{}]");
  request.SetAnswer("errorCode", "0");
  request.SetAnswer("Result", "x");
  EXPECT_EQ(request.BuildAnswerBody(), "[{\"Result\":\"x\",\"errorCode\":\"0\"}]");

  const std::pair<std::string, std::string> escapes[] = {
      {"plain %2520 text", "plain %2520 text"},
      {"q\"uote", "q\\\"uote"},
      {"back\\slash", "back\\\\slash"},
      {"line\nfeed\r\t", "line\\nfeed\\r\\t"},
      {std::string("nul\0", 4), "nul\\u0000"},
      {"\x1f\x7f", "\\u001f\x7f"},
      {"\xe4\xb8\xad", "\xe4\xb8\xad"},
  };
  for (const auto& [value, escaped] : escapes) EXPECT_EQ(JsonEscape(value), escaped);
  // The escaped size (read eight bytes at a time) is the escaped text's, for
  // every byte value at every place of a word and around the word's end.
  for (int byte = 0; byte < 256; ++byte) {
    for (size_t at = 0; at < 19; ++at) {
      std::string text(19, 'a');
      text[at] = static_cast<char>(byte);
      for (size_t length : {at + 1, size_t{19}}) {
        const std::string part = text.substr(0, length);
        ASSERT_EQ(JsonEscapedSize(part), JsonEscape(part).size()) << byte << " at " << at;
      }
    }
  }

  request.ClearAnswer();
  request.SetAnswer("k\"", "v\\");
  EXPECT_EQ(request.BuildAnswerBody(), "[{\"k\\\"\":\"v\\\\\"}]");
  request.SetPlainAnswer("plain", "QUJD-_=");
  request.SetPlainAnswer("k\"", "not again");  // a key already answered keeps its value
  EXPECT_EQ(request.BuildAnswerBody(), "[{\"k\\\"\":\"v\\\\\",\"plain\":\"QUJD-_=\"}]");
  EXPECT_EQ(SplitAnswer(request.ReturnRequest()).second, "[{\"k\\\"\":\"v\\\\\",\"plain\":\"QUJD-_=\"}]\n");
  request.SetRawAnswer("[{\"raw\":\"1\"},{\"raw\":\"2\"}]");
  EXPECT_EQ(request.BuildAnswerBody(), "[{\"raw\":\"1\"},{\"raw\":\"2\"}]");
}

TEST(AnswerWriter, CallbackRule) {
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"cb", true},         {"$_x9", true},        {"jQuery123_456", true}, {"a.b.c", true},
      {"_", true},          {"", false},           {"9cb", false},          {"a..b", false},
      {"a.", false},        {".a", false},         {"a.9b", false},         {"alert(1)", false},
      {"a b", false},       {"a-b", false},        {"a;b", false},          {std::string(128, 'a'), true},
      {std::string(129, 'a'), false},              {"\xe4\xb8\xad", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCallbackName(c.name), c.valid) << c.name;
    Request request(Get("/x?callback=" + c.name));
    std::string body = SplitAnswer(request.ReturnRequest()).second;
    if (c.valid) {
      EXPECT_EQ(body, c.name + "([{}])\n") << c.name;
    } else {
      EXPECT_EQ(body, "[{}]\n") << c.name;
    }
  }
}

TEST_F(AllowedOrigins, HeadLinesAndAccessControl) {
  Request plain(Get("/x?callback=cb"));
  plain.SetAnswer("errorCode", "0");
  auto [head, body] = SplitAnswer(plain.ReturnRequest());
  const std::string wanted = "cb([{\"errorCode\":\"0\"}])";
  EXPECT_EQ(body, wanted + "\n");
  EXPECT_NE(head.find("\nContent-Length: " + std::to_string(wanted.size()) + "\n"), std::string::npos);
  EXPECT_EQ(head.find("Access-Control"), std::string::npos);
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\nDate: ", 0), 0u);
  EXPECT_NE(head.find(" GMT\nServer: OrvasWebserver (Windows)\nConnection: close\n"
                      "Content-Type: text/html; charset=UTF-8\nContent-Length: "),
            std::string::npos);
  EXPECT_EQ(head.find('\r'), std::string::npos);

  Request allowed(Get("/x", "Origin: https://good.example\r\n"));
  head = SplitAnswer(allowed.ReturnRequest()).first;
  EXPECT_NE(head.find("Cache-Control: no-cache\nAccess-Control-Allow-origin: https://good.example\n\n"),
            std::string::npos);
  EXPECT_EQ(head.find("Private-Network"), std::string::npos);

  Request other(Get("/x", "Origin: https://evil.example\r\n"));
  EXPECT_EQ(SplitAnswer(other.ReturnRequest()).first.find("Access-Control"), std::string::npos);
}

TEST_F(AllowedOrigins, Preflights) {
  Request privateNetwork("OPTIONS /PelDetachedSign HTTP/1.1\r\nOrigin: https://good.example\r\n"
                         "Access-Control-Request-Private-Network: true\r\n\r\n");
  EXPECT_EQ(privateNetwork.IsPrivateNetworkPreflight(), 1);
  auto [head, body] = SplitAnswer(privateNetwork.ReturnRequest());
  EXPECT_NE(head.find("Access-Control-Allow-Private-Network: true\nAccess-Control-Allow-origin: "
                      "https://good.example\n\n"),
            std::string::npos);
  EXPECT_EQ(body, "[{}]\n");

  Request cors("OPTIONS /x HTTP/1.1\r\nAccess-Control-Request-Method: GET\r\n\r\n");
  EXPECT_EQ(cors.IsCorsPreflight(), 1);
  EXPECT_EQ(cors.IsPrivateNetworkPreflight(), 0);
  Request notTrue("OPTIONS /x HTTP/1.1\r\nAccess-Control-Request-Private-Network: TRUE\r\n\r\n");
  EXPECT_EQ(notTrue.IsPrivateNetworkPreflight(), 0);
  EXPECT_EQ(notTrue.IsCorsPreflight(), 0);
  Request get(Get("/x", "Access-Control-Request-Method: GET\r\n"));
  EXPECT_EQ(get.IsCorsPreflight(), 0);
}

TEST(AnswerWriter, DateLineForm) {
  EXPECT_EQ(HttpDateText(0), "Thu Jan  1 00:00:00 1970 GMT");
  EXPECT_EQ(HttpDateText(1700000000), "Tue Nov 14 22:13:20 2023 GMT");
}

}  // namespace

// A large answer value that needs no escape goes out as a part of its own
// (never copied into the answer's text); a smaller one, or one that needs
// escapes, is written into the text. Either way the answer is the same
// text, and a POST body's largest value reaches its parameter whole.
TEST(AnswerWriter, LargeValuesGiveTheSameAnswerWhetherSeparateOrCopied) {
  const std::string big(200000, 'A');
  const std::string small(CWebServerBase::kLargeAnswerValue - 1, 'C');
  const std::string escaped = std::string(100000, 'B') + "\"\n";
  struct Case {
    std::string value;
    std::string inJson;
    bool separate;
  } cases[] = {
      {big, big, true},
      {small, small, false},
      {escaped, std::string(100000, 'B') + "\\\"\\n", false},
  };
  for (const Case& c : cases) {
    Request request(Post("/x", "callback=cb&PlainText=" + c.value + "&z=1"));
    ASSERT_EQ(request.parsed, 1);
    EXPECT_EQ(request.RawRequest().find("PlainText"), std::string::npos);
    std::string value = request.TakeParam("PlainText");
    ASSERT_EQ(value, c.value);
    const char* const buffer = value.data();
    request.SetAnswer("errorCode", "0");
    request.SetAnswer("TextData", std::move(value));
    request.SetAnswer("Zeta", "z");
    const std::string wanted = "cb([{\"TextData\":\"" + c.inJson + "\",\"Zeta\":\"z\",\"errorCode\":\"0\"}])";
    const HttpAnswer answer = request.ReturnRequest();
    const auto parts = answer.Parts();
    EXPECT_EQ(parts[1].data() == buffer, c.separate) << "the value's own buffer goes out";
    EXPECT_EQ(parts[1].empty(), !c.separate);
    auto [head, body] = SplitAnswer(answer);
    EXPECT_EQ(body, wanted + "\n");
    EXPECT_EQ(answer.size(), head.size() + body.size());
    EXPECT_NE(head.find("\nContent-Length: " + std::to_string(wanted.size()) + "\n"), std::string::npos);
  }
}

// A value set in a form is carried in its bytes and encoded only as the
// answer is written: the answer is the same text as with the encoded value
// set as it stands, its Content-Length counts the encoded value, and a large
// one goes out piece by piece from its own bytes (never encoded whole).
TEST(AnswerWriter, ValuesInAFormGiveTheEncodedTextWhetherSeparateOrCopied) {
  std::string random;
  for (unsigned i = 0; i < 2 * kValuePieceBytes + 5; ++i) random.push_back(static_cast<char>((i * 2654435761u) >> 13));
  struct Case {
    ValueForm form;
    std::string bytes;
    std::string encoded;
    bool separate;
  } cases[] = {
      {ValueForm::kUrlEncodedTwice, random, platform::UrlEncodeTwice(random), true},
      {ValueForm::kUrlEncodedTwice, random.substr(0, 20000), platform::UrlEncodeTwice(random.substr(0, 20000)), true},
      {ValueForm::kUrlEncodedTwice, random.substr(0, 300), platform::UrlEncodeTwice(random.substr(0, 300)), false},
      {ValueForm::kUrlEncodedTwice, std::string(100000, '\0'), platform::UrlEncodeTwice(std::string(100000, '\0')), true},
      {ValueForm::kUrlSafeBase64, random, toolkit::EncodeUrlSafeBase64(std::string_view(random)), true},
      {ValueForm::kUrlSafeBase64, random.substr(0, 7), toolkit::EncodeUrlSafeBase64(std::string_view(random).substr(0, 7)), false},
  };
  const std::string longPlain(70000, 'z');  // longer than some encoded values, shorter than others
  for (const Case& c : cases) {
    Request request(Get("/x?callback=cb"));
    request.SetAnswer("errorCode", "0");
    std::string bytes = c.bytes;
    const char* const buffer = bytes.data();
    request.SetAnswerInForm("TextData", std::move(bytes), c.form);
    request.SetAnswer("Zeta", longPlain);
    EXPECT_TRUE(request.GetAnswerValue("TextData") == c.encoded);
    const std::string wanted =
        "cb([{\"TextData\":\"" + c.encoded + "\",\"Zeta\":\"" + longPlain + "\",\"errorCode\":\"0\"}])";
    const HttpAnswer answer = request.ReturnRequest();
    EXPECT_EQ(answer.Parts()[1].data() == buffer, c.separate && c.encoded.size() > longPlain.size());
    auto [head, body] = SplitAnswer(answer);
    EXPECT_TRUE(body == wanted + "\n") << body.size() << " against " << wanted.size() + 1;
    EXPECT_EQ(answer.size(), head.size() + body.size());
    EXPECT_NE(head.find("\nContent-Length: " + std::to_string(wanted.size()) + "\n"), std::string::npos);
    HttpAnswer::Pieces pieces(answer);
    size_t largest = 0;
    for (std::string_view piece = pieces.Next(); !piece.empty(); piece = pieces.Next()) {
      largest = std::max(largest, piece.size());
    }
    EXPECT_LE(largest, std::max(5 * kValuePieceBytes, longPlain.size() + 200)) << "no piece holds the whole value";
  }
}
