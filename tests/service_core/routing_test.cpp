// Route tables, the operation factory, the per-request driver with its
// caller rule, and what the debug log may show of requests and answers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <stdexcept>
#include <string>

#include "service/log_redaction.h"
#include "service/operation_registry.h"
#include "service/request_driver.h"
#include "service/request_gate.h"
#include "service/service_config.h"
#include "service/web_server_type.h"

namespace {

// A stand-in operation class for table 6 that records what reached it.
struct Seen {
  int runs = 0;
  int functionType = -1;
  std::string data;
  std::string rawRequest;
  bool hasOrigin = false;
  std::string origin;
};
Seen g_seen;

class RecordingOperation : public CWebServerBase {
 public:
  HttpAnswer RunOperation() override {
    ++g_seen.runs;
    g_seen.functionType = FunctionType();
    g_seen.data = GetParam("data");
    g_seen.rawRequest = RawRequest();
    g_seen.hasOrigin = HasOrigin();
    g_seen.origin = GetOrigin();
    ClearAnswer();
    if (GetParam("throw") == "1") throw std::runtime_error("operation failed");
    SetAnswer("errorCode", "0");
    SetAnswer("echo", GetParam("data"));
    return ReturnRequest();
  }
};

std::unique_ptr<CWebServerBase> MakeRecording() { return std::make_unique<RecordingOperation>(); }

class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = Seen{};
    previous_ = SetOperationCreator(6, MakeRecording);
    ServiceConfig config;
    config.AllowOrigins({"https://good.example", loopback_}, LocalNames::OfThisMachine());
    SetServiceConfig(config);
  }
  void TearDown() override {
    SetOperationCreator(6, previous_);
    SetServiceConfig(ServiceConfig{});
  }
  static std::string Body(const std::string& answer) { return answer.substr(answer.find("\n\n") + 2); }
  static std::string Body(const HttpAnswer& answer) { return Body(answer.Text()); }
  OperationCreator previous_ = nullptr;
  // A page server of the test's own on the loopback, allowed.
  struct PageServer {
    PageServer() {
      fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t length = sizeof address;
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd, 1) == 0) {
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
      }
    }
    ~PageServer() { close(fd); }
    int fd = -1;
    int port = 0;
  } page_;
  const std::string loopback_ = "http://127.0.0.1:" + std::to_string(page_.port);
};

const std::string kFallbackBody = "[{\"errorCode\":\"-20999\"}]\n";

TEST(RouteTables, HoldAll168PathsOnce) {
  CWebserverType dispatcher;
  const size_t sizes[kRouteTableCount] = {55, 28, 14, 32, 9, 17, 13};
  std::set<std::string> all;
  size_t total = 0;
  for (int i = 0; i < kRouteTableCount; ++i) {
    ASSERT_NE(dispatcher.Table(i), nullptr);
    EXPECT_EQ(dispatcher.Table(i)->Paths().size(), sizes[i]) << i;
    total += dispatcher.Table(i)->Paths().size();
    all.insert(dispatcher.Table(i)->Paths().begin(), dispatcher.Table(i)->Paths().end());
  }
  EXPECT_EQ(total, 168u);
  EXPECT_EQ(all.size(), 168u);
  EXPECT_EQ(CreateTypeFunction(7), nullptr);
  EXPECT_EQ(CreateTypeFunction(-1), nullptr);
}

TEST(RouteTables, LookUpWholePathsCaseSensitively) {
  struct Case {
    std::string path;
    int found, table, type;
  };
  const Case cases[] = {
      {"/PortRight", 1, 0, 0},
      {"/PelDetachedSign", 1, 0, 6},
      {"/PelKWPNGetSysInfo", 1, 0, 44},
      {"/PelKWPNGetKEYSN", 1, 0, 54},
      {"/PelGetCertsListInfo", 1, 0, 32},
      {"/PelSkfGetCertsListInfo", 1, 5, 0},
      {"/PelRsaCspDecryptData", 1, 1, 27},
      {"/PelSm2CfcaImportSignEncX509Cert", 1, 2, 13},
      {"/PelSm2SkfImportSignEncX509Cert", 1, 3, 31},
      {"/PelGetX509FromP7Cert", 1, 4, 8},
      {"/PelSKFEnvelopeP7symmDer", 1, 5, 16},
      {"/PelCallDLLFunction", 1, 6, 12},
      {"/pelDetachedSign", 0, -1, -1},
      {"/PelDetachedSig", 0, -1, -1},
      {"/PelDetachedSignX", 0, -1, -1},
      {"", 0, -1, -1},
  };
  CWebserverType dispatcher;
  for (const Case& c : cases) {
    int type = -1;
    int table = -1;
    EXPECT_EQ(dispatcher.FindFunctionType(c.path, type, table), c.found) << c.path;
    EXPECT_EQ(table, c.table) << c.path;
    EXPECT_EQ(type, c.type) << c.path;
  }
}

TEST_F(Driver, UnbuiltOperationsUnknownPathsAndFailuresGetTheFallback) {
  SetOperationCreator(0, nullptr);
  const std::string requests[] = {
      "GET /PortRight HTTP/1.1\r\n\r\n",               // table 0 has no class here
      "GET /NoSuchPath HTTP/1.1\r\n\r\n",              // in no table
      "GET /pelLoadExtendDLL HTTP/1.1\r\n\r\n",        // case matters
      "DELETE /PelLoadExtendDLL HTTP/1.1\r\n\r\n",     // unknown method: empty path
      "GET /PelLoadExtendDLL?throw=1 HTTP/1.1\r\n\r\n",  // the operation throws
  };
  for (const std::string& request : requests) {
    std::string answer = AnswerRequest(request).Text();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\n", 0), 0u) << request;
    EXPECT_EQ(Body(answer), kFallbackBody) << request;
  }
  EXPECT_EQ(Body(AnswerRequest("GET /NoSuchPath?callback=cb HTTP/1.1\r\n\r\n")),
            "cb([{\"errorCode\":\"-20999\"}])\n");
  EXPECT_EQ(Body(AnswerRequest("GET /PelLoadExtendDLL?throw=1&callback=cb HTTP/1.1\r\n\r\n")),
            "cb([{\"errorCode\":\"-20999\"}])\n");
}

TEST_F(Driver, RunsTheRegisteredOperationWithItsFunctionTypeAndParameters) {
  std::string body = std::string("data=x%2500y&callback=cb");
  std::string request = "POST /PelCallDLLFuncTwoParameter HTTP/1.1\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body;
  std::string answer = AnswerRequest(request).Text();
  EXPECT_EQ(g_seen.runs, 1);
  EXPECT_EQ(g_seen.functionType, 9);
  EXPECT_EQ(g_seen.data, std::string("x\0y", 3));
  // The body's values moved on to the parameters; the request keeps its head.
  EXPECT_EQ(g_seen.rawRequest, request.substr(0, request.size() - body.size()));
  EXPECT_EQ(Body(answer), "cb([{\"echo\":\"x\\u0000y\",\"errorCode\":\"0\"}])\n");
}

TEST_F(Driver, OnlyAllowedOriginsAndLocalCallersRunOperations) {
  struct Case {
    std::string headers;
    bool runs;
  };
  const Case cases[] = {
      {"", true},  // a local program
      {"Sec-Fetch-Site: none\r\n", true},  // the user typed the address
      {"Origin: https://good.example\r\n", true},
      {"Origin: HTTPS://GOOD.example\r\n", true},
      {"Origin: " + loopback_ + "\r\nSec-Fetch-Site: same-site\r\n", true},
      {"Referer: https://good.example/page.html?x=1\r\nSec-Fetch-Site: cross-site\r\n", true},
      {"Referer: " + loopback_ + "/\r\n", true},
      {"Origin: https://evil.example\r\n", false},
      {"Origin: https://good.example.evil.example\r\n", false},
      {"Origin: null\r\n", false},
      {"Origin: \r\n", false},
      {"Origin: https://evil.example\r\nReferer: https://good.example/\r\n", false},
      {"Referer: https://evil.example/https://good.example\r\n", false},
      {"Referer: https://good.example@evil.example/\r\n", false},
      {"Referer: http://127.0.0.1:" + std::to_string(page_.port + 1) + "/\r\n", false},
      {"Referer: not a url\r\n", false},
      {"Sec-Fetch-Site: cross-site\r\n", false},
      {"Sec-Fetch-Site: same-origin\r\n", false},
      // the gate's header names compare without case, the blank is optional
      {"origin: https://evil.example\r\n", false},
      {"Origin:https://evil.example\r\n", false},
      {"ORIGIN:\thttps://evil.example \r\n", false},
      {"sec-fetch-site: cross-site\r\n", false},
      {"referer:https://evil.example/\r\n", false},
      {"origin:https://good.example\r\n", true},
      // copies that disagree refuse the request, whichever comes last
      {"Origin: https://evil.example\r\nOrigin: https://good.example\r\n", false},
      {"Origin: https://good.example\r\norigin: https://evil.example\r\n", false},
      {"Referer: https://good.example/\r\nReferer: https://evil.example/\r\n", false},
      {"Origin: https://good.example\r\nOrigin: https://good.example\r\n", true},
      // an Origin must be the origin of the Referer, in either order
      {"Origin: https://good.example\r\nReferer: https://evil.example/page\r\n", false},
      {"Referer: https://evil.example/page\r\nOrigin: https://good.example\r\n", false},
      {"Origin: https://good.example\r\nReferer: https://good.example:8443/page\r\n", false},
      {"Origin: https://good.example\r\nReferer: not a url\r\n", false},
      {"Origin: https://good.example\r\nReferer: https://good.example/page.html?x=1\r\n", true},
      {"Referer: HTTPS://Good.Example/\r\nOrigin: https://good.example\r\n", true},
  };
  for (const Case& c : cases) {
    g_seen = Seen{};
    std::string answer = AnswerRequest("GET /PelLoadExtendDLL?callback=cb HTTP/1.1\r\n" + c.headers + "\r\n").Text();
    EXPECT_EQ(g_seen.runs, c.runs ? 1 : 0) << c.headers;
    if (!c.runs) {
      EXPECT_EQ(Body(answer), "cb([{\"errorCode\":\"-20999\"}])\n") << c.headers;
      EXPECT_EQ(answer.find("Access-Control"), std::string::npos) << c.headers;
    }
  }
}

// The gate and the operation read the same head: an operation that runs
// sees the Origin the gate let through, and a header the gate would not
// see as an Origin is no Origin to the operation either.
TEST_F(Driver, TheGateAndTheOperationAgreeOnTheOrigin) {
  struct Case {
    std::string headers;
    bool runs;
    std::string origin;  // the operation's, when it runs
  };
  const Case cases[] = {
      {"Origin: https://good.example\r\n", true, "https://good.example"},
      {"ORIGIN:\thttps://good.example \r\nX-Origin: https://evil.example\r\n", true, "https://good.example"},
      {"X-A: b\r\nOrigin: https://good.example\r\n", true, "https://good.example"},
      {"Origins: https://evil.example\r\n", true, ""},
      {std::string("Ori\0gin: https://evil.example\r\n", 31), false, ""},
      {"Ori\x01gin: https://evil.example\r\n", false, ""},
      {"X-A: 1\nOrigin: https://evil.example\r\n", false, ""},
      {"X-A: 1\rOrigin: https://evil.example\r\n", false, ""},
  };
  for (const Case& c : cases) {
    g_seen = Seen{};
    const std::string request = "GET /PelLoadExtendDLL?callback=cb HTTP/1.1\r\n" + c.headers + "\r\n";
    const RequestHead head = ReadRequestHead(request);
    const std::string answer = AnswerRequest(request).Text();
    EXPECT_EQ(g_seen.runs, c.runs ? 1 : 0) << testing::PrintToString(c.headers);
    if (!c.runs) {
      EXPECT_EQ(head.verdict, RequestHead::Verdict::kMalformed);
      EXPECT_EQ(answer.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << answer;
      continue;
    }
    EXPECT_EQ(g_seen.hasOrigin, head.hasOrigin);
    EXPECT_EQ(g_seen.origin, c.origin);
    EXPECT_EQ(PageOriginOf(head), c.origin);
  }
}

TEST_F(Driver, PreflightsAreAnsweredWithoutRunningAnything) {
  const std::string requests[] = {
      "OPTIONS /PelLoadExtendDLL HTTP/1.1\r\nOrigin: https://good.example\r\n"
      "Access-Control-Request-Private-Network: true\r\n\r\n",
      "OPTIONS /PelLoadExtendDLL HTTP/1.1\r\nOrigin: https://good.example\r\n"
      "Access-Control-Request-Method: POST\r\n\r\n",
      "OPTIONS /PelLoadExtendDLL HTTP/1.1\r\nOrigin: https://evil.example\r\n"
      "Access-Control-Request-Method: POST\r\n\r\n",
  };
  for (const std::string& request : requests) {
    std::string answer = AnswerRequest(request).Text();
    EXPECT_EQ(Body(answer), "[{}]\n");
    EXPECT_EQ(answer.find("Access-Control-Allow-origin: https://good.example") != std::string::npos,
              request.find("good.example") != std::string::npos);
  }
  EXPECT_EQ(g_seen.runs, 0);
  // Any other OPTIONS request is routed like a GET.
  AnswerRequest("OPTIONS /PelLoadExtendDLL HTTP/1.1\r\n\r\n");
  EXPECT_EQ(g_seen.runs, 1);
}

TEST(RequestGate, OriginOfUrl) {
  EXPECT_EQ(OriginOfUrl("https://a.example:8443/x/y?z#w"), "https://a.example:8443");
  EXPECT_EQ(OriginOfUrl("http://a.example"), "http://a.example");
  EXPECT_EQ(OriginOfUrl("http://a.example?x"), "http://a.example");
  EXPECT_EQ(OriginOfUrl("//a.example/"), "");
  EXPECT_EQ(OriginOfUrl("https:///x"), "");
  EXPECT_EQ(OriginOfUrl("https://u:p@a.example/"), "");
}

TEST(LogRedaction, SecretsAreLeftOutAndTextIsBounded) {
  const std::pair<std::string, std::string> cases[] = {
      {"GET /x?PIN=123456&a=1 HTTP/1.1", "GET /x?PIN=***&a=1 HTTP/1.1"},
      {"GET /x?a=1&UsbKeyPin=9 HTTP/1.1", "GET /x?a=1&UsbKeyPin=*** HTTP/1.1"},
      {"Password=p&token=t&AuthCode=c&ssecrecycode2=s&randomno=r&pin=l",
       "Password=***&token=***&AuthCode=***&ssecrecycode2=***&randomno=***&pin=***"},
      {"x=1&myPIN=2", "x=1&myPIN=2"},
      {"GET / HTTP/1.1\r\nAuthorization: Basic dXNlcjpwYXNz\r\nHost: h\r\n",
       "GET / HTTP/1.1\r\nAuthorization: ***\r\nHost: h\r\n"},
      // a value runs as far as the parser takes it: past blanks to "&" or
      // the end of the target, and in the body past line ends to "&"
      {"GET /x?PIN=SXsp10a SXsp10b HTTP/1.1\r\n\r\n", "GET /x?PIN=*** HTTP/1.1\r\n\r\n"},
      {"GET /x?a=1&Password=p q\r\n\r\n", "GET /x?a=1&Password=***\r\n\r\n"},
      {"POST /x HTTP/1.1\r\nContent-Length: 30\r\n\r\nPIN=SXsp10a SXsp10b\r\nmore&a=1",
       "POST /x HTTP/1.1\r\nContent-Length: 30\r\n\r\nPIN=***&a=1"},
  };
  for (const auto& [request, logged] : cases) EXPECT_EQ(RequestForLog(request), logged);

  std::string big = "POST /x HTTP/1.1\r\n\r\nPIN=" + std::string(10000, '7') + "&data=" + std::string(10000, 'd');
  std::string logged = RequestForLog(big, 100);
  EXPECT_EQ(logged.size(), 103u);
  EXPECT_EQ(logged.find('7'), std::string::npos);
  EXPECT_EQ(logged.substr(logged.size() - 3), "...");

  std::string answer = "HTTP/1.1 200 OK\n\n[{\"data\":\"sec\\\"ret\",\"errorCode\":\"0\"}]\n";
  EXPECT_EQ(AnswerForLog(answer, "/PelKWPNGetTokenGlobally"),
            "HTTP/1.1 200 OK\n\n[{\"data\":\"***\",\"errorCode\":\"0\"}]\n");
  EXPECT_EQ(AnswerForLog(answer, "/GetVersion"), answer);
  EXPECT_EQ(AnswerForLog(answer, "/GetVersion", 10), answer.substr(0, 10) + "...");

  // Decrypted texts and PFX exports of the enrollment operations.
  const std::string plain = "HTTP/1.1 200 OK\n\n[{\"Data\":\"my \\\"secret\\\" text\",\"errorCode\":\"0\"}]\n";
  for (const char* path : {"/PelRsaCspDecryptData", "/PelRsaCspExportPfxCert", "/PelRsaCspExportContainerPfxCert",
                           "/PelSm2SkfDecryptData"}) {
    EXPECT_EQ(AnswerForLog(plain, path), "HTTP/1.1 200 OK\n\n[{\"Data\":\"***\",\"errorCode\":\"0\"}]\n") << path;
  }
  EXPECT_EQ(AnswerForLog(plain, "/PelRsaCspSignData"), plain);
}

}  // namespace
