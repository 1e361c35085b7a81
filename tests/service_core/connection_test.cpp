// The listener and connection loop in-process, with small injected limits:
// one connection at a time, silent, slow and truncated clients, oversized
// requests, NUL bytes, and a client that stops reading.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "sealhost_fixture.h"
#include "service/log_file.h"
#include "service/operation_registry.h"
#include "service/operation_tables.h"
#include "service/service_config.h"
#include "service/tls_server.h"
#include "test_support.h"
#include "tls_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using servicetest::Exchange;
using servicetest::TlsClient;

std::atomic<int> g_runs{0};

// Table 6 stand-in: answers the length of "data" and echoes it when asked.
class EchoOperation : public CWebServerBase {
 public:
  HttpAnswer RunOperation() override {
    ++g_runs;
    ClearAnswer();
    SetAnswer("errorCode", "0");
    SetAnswer("length", IntToString(static_cast<int>(GetParam("data").size())));
    if (GetParam("echo") == "1") SetAnswer("data", GetParam("data"));
    return ReturnRequest();
  }
};

std::unique_ptr<CWebServerBase> MakeEcho() { return std::make_unique<EchoOperation>(); }

std::string Body(const std::string& answer) {
  size_t end = answer.find("\n\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 2);
}

std::string Post(const std::string& path, const std::string& body) {
  return "POST " + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class Listener : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testsupport::MakeTestTlsFiles(folder_.path(), "pw-1234"));
    RegisterOperationTables();
    previous_ = SetOperationCreator(6, MakeEcho);
    g_runs = 0;
    GetLogFile()->SetPath((home_.path() + "/log/sealhost").c_str());
    GetLogFile()->SetMinLevel(LogLevel::kDebug);
  }

  static std::string LogText() { return testsupport::ReadFile(GetLogFile()->FileName(0)); }

  void Start(ConnectionLimits limits) {
    ListenerOptions options;
    options.programFolder = folder_.path() + "/";
    options.config.keyPassword = "pw-1234";
    options.config.ports[0] = testsupport::FreeLoopbackPort();
    options.limits = limits;
    options.stop = &stop_;
    std::promise<int> listening;
    std::future<int> port = listening.get_future();
    options.onListening = [&listening](int bound) { listening.set_value(bound); };
    server_ = std::thread([options] { RunTlsListener(options); });
    ASSERT_EQ(port.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    port_ = port.get();
  }

  void TearDown() override {
    stop_ = true;
    if (server_.joinable()) server_.join();
    SetOperationCreator(6, previous_);
    GetLogFile()->SetMinLevel(LogLevel::kNotice);
  }

  testsupport::ScopedHome home_;
  testsupport::TempDir folder_;
  std::atomic<bool> stop_{false};
  std::thread server_;
  int port_ = 0;
  OperationCreator previous_ = nullptr;
};

// A TCP relay in front of the service that holds back the second chunk the
// client sends (its second handshake flight, after the ClientHello) for
// `delayMs`: a client whose handshake is slow, as on a busy machine.
class SlowSecondFlightRelay {
 public:
  SlowSecondFlightRelay(int targetPort, int delayMs) : delayMs_(delayMs) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, targetPort] { Relay(targetPort); });
  }
  ~SlowSecondFlightRelay() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }

 private:
  void Relay(int targetPort) {
    int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(targetPort));
    if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      int chunks = 0;
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      char buffer[65536];
      auto until = Clock::now() + std::chrono::seconds(30);
      while (Clock::now() < until && poll(fds, 2, 1000) >= 0) {
        if (fds[0].revents) {
          ssize_t n = read(client, buffer, sizeof buffer);
          if (n <= 0) break;
          if (chunks++ == 1) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
          if (write(server, buffer, static_cast<size_t>(n)) != n) break;
        }
        if (fds[1].revents) {
          ssize_t n = read(server, buffer, sizeof buffer);
          if (n <= 0) break;
          if (write(client, buffer, static_cast<size_t>(n)) != n) break;
        }
      }
    }
    close(server);
    close(client);
  }

  int listener_ = -1;
  int port_ = 0;
  int delayMs_;
  std::thread thread_;
};

TEST_F(Listener, ServesConnectionsStrictlyOneAtATime) {
  ConnectionLimits limits;
  limits.receiveTimeoutMs = 5000;  // the first client's pause stays inside it
  Start(limits);
  Clock::time_point firstDone;
  std::promise<void> firstConnected;
  std::thread first([&] {
    TlsClient client;
    bool ready = client.Connect(port_) && client.Handshake();
    client.Send("GET /PelLoadExtendDLL HTTP/1.1\r\n");
    firstConnected.set_value();
    EXPECT_TRUE(ready);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    client.Send("\r\n");
    EXPECT_EQ(Body(client.ReadAll()), "[{\"errorCode\":\"0\",\"length\":\"0\"}]\n");
    firstDone = Clock::now();
  });
  firstConnected.get_future().wait();
  std::string second = Exchange(port_, "GET /PortRight HTTP/1.1\r\n\r\n");
  Clock::time_point secondDone = Clock::now();
  first.join();
  EXPECT_EQ(Body(second), "[{\"errorCode\":\"0\"}]\n");
  EXPECT_GE(secondDone, firstDone);
}

TEST_F(Listener, SilentSlowAndTruncatedClientsGetNoAnswerAndReleaseTheLoop) {
  ConnectionLimits limits;
  limits.firstByteWaitMs = 300;
  limits.receiveTimeoutMs = 300;
  limits.headMs = 1000;
  Start(limits);

  {  // connects and sends nothing; without the handshake wait the next
     // client would never be served while `silent` stays open
    TlsClient silent;
    ASSERT_TRUE(silent.Connect(port_));
    EXPECT_EQ(Body(Exchange(port_, "GET /PortRight HTTP/1.1\r\n\r\n")), "[{\"errorCode\":\"0\"}]\n");
  }
  {  // trickles one byte every 200 ms, each within the receive time-out
    TlsClient slow;
    ASSERT_TRUE(slow.Connect(port_) && slow.Handshake());
    auto begin = Clock::now();
    std::string request = "GET /PelLoadExtendDLL?data=" + std::string(40, 'x');
    for (char c : request) {
      if (!slow.Send(std::string(1, c))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (Clock::now() - begin > std::chrono::seconds(3)) break;
    }
    EXPECT_EQ(slow.ReadAll(2000), "");
  }
  {  // a body shorter than its Content-Length is not run
    TlsClient truncated;
    ASSERT_TRUE(truncated.Connect(port_) && truncated.Handshake());
    truncated.Send("POST /PelLoadExtendDLL HTTP/1.1\r\nContent-Length: 20\r\n\r\ndata=12345");
    EXPECT_EQ(truncated.ReadAll(), "");
  }
  EXPECT_EQ(g_runs, 0);
  EXPECT_EQ(Body(Exchange(port_, Post("/PelLoadExtendDLL", "data=12345"))),
            "[{\"errorCode\":\"0\",\"length\":\"5\"}]\n");
  EXPECT_EQ(g_runs, 1);
}

TEST_F(Listener, AHandshakeSlowerThanTheRequestReadWaitStillSucceeds) {
  ConnectionLimits limits;
  limits.receiveTimeoutMs = 200;  // the request's reads may wait this long
  Start(limits);
  SlowSecondFlightRelay relay(port_, 800);
  EXPECT_EQ(Body(Exchange(relay.port(), "GET /PortRight HTTP/1.1\r\n\r\n")), "[{\"errorCode\":\"0\"}]\n");
}

TEST_F(Listener, OversizedRequestsAreDroppedAndNulBytesAreData) {
  ConnectionLimits limits;
  limits.requestLimit = 4096;
  limits.receiveTimeoutMs = 60000;  // only a refusal ends these connections early
  Start(limits);
  {  // an announced length beyond the limit is refused before the body
    TlsClient client;
    ASSERT_TRUE(client.Connect(port_) && client.Handshake());
    client.Send("POST /PelLoadExtendDLL HTTP/1.1\r\nContent-Length: 5000\r\n\r\n");
    EXPECT_EQ(client.ReadAll(15000), "");
    EXPECT_NE(LogText().find("ssl readDATA length limit out return"), std::string::npos) << LogText();
  }
  EXPECT_EQ(Exchange(port_, "GET /PelLoadExtendDLL?data=" + std::string(5000, 'x') + " HTTP/1.1\r\n\r\n"), "");
  EXPECT_EQ(g_runs, 0);

  std::string body = std::string("echo=1&data=a\0b", 15);
  std::string answer = Exchange(port_, Post("/PelLoadExtendDLL", body));
  EXPECT_EQ(Body(answer), "[{\"data\":\"a\\u0000b\",\"errorCode\":\"0\",\"length\":\"3\"}]\n");
}

TEST_F(Listener, AClientThatStopsReadingCannotHoldTheLoop) {
  ConnectionLimits limits;
  limits.sendTimeoutMs = 300;
  limits.receiveTimeoutMs = 10000;  // the 16 MiB upload may stall on a busy machine
  Start(limits);
  // An answer far larger than the socket buffers can hold.
  std::string body = "echo=1&data=" + std::string(16 << 20, 'z');
  TlsClient stuck;
  ASSERT_TRUE(stuck.Connect(port_) && stuck.Handshake());
  ASSERT_TRUE(stuck.Send(Post("/PelLoadExtendDLL", body)));
  // `stuck` never reads its answer; the next client is still served (without
  // the send time-out the loop would wait on `stuck` for good).
  EXPECT_EQ(Body(Exchange(port_, "GET /PortRight HTTP/1.1\r\n\r\n")), "[{\"errorCode\":\"0\"}]\n");
}

// Each answer whose client takes nothing for the stall limit is given up
// with one line, and those lines come at the refusal log's rate: two dozen
// stalled clients, several a second, leave at most three whole lines a
// second, the others counted.
TEST_F(Listener, StalledAnswersAreGivenUpWithOneLineEachAtTheRefusalLogsRate) {
  GetLogFile()->SetMinLevel(LogLevel::kNotice);  // the lines that count, without the debug ones
  ConnectionLimits limits;
  limits.sendTimeoutMs = 20;
  limits.receiveTimeoutMs = 10000;  // the uploads may stall on a busy machine
  Start(limits);
  constexpr int kClients = 24;
  // 5.6 MiB answers (1.1 MiB of zero bytes, each "%2500") to clients that
  // hold 4 KiB: more than the sockets take, so each answer stalls.
  const std::string request = Post("/PelBase64Decode", "PlainText=" + std::string(3 << 19, 'A'));
  std::vector<std::unique_ptr<TlsClient>> stalled;  // open to the end, never read
  const auto begin = Clock::now();
  for (int i = 0; i < kClients; ++i) {
    stalled.push_back(std::make_unique<TlsClient>());
    ASSERT_TRUE(stalled.back()->Connect(port_, 4096) && stalled.back()->Handshake() &&
                stalled.back()->Send(request));
  }
  // Served one at a time: the last stalled answer was given up before this one.
  EXPECT_EQ(Body(Exchange(port_, "GET /PortRight HTTP/1.1\r\n\r\n")), "[{\"errorCode\":\"0\"}]\n");
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  stop_ = true;  // the listener writes the last second's count as it stops
  server_.join();

  const std::string logged = LogText();
  const std::string line = "'gave up /PelBase64Decode: its client took no part of the answer for 20 ms'";
  int whole = 0;
  for (size_t at = logged.find(line); at != std::string::npos; at = logged.find(line, at + 1)) ++whole;
  int counted = 0;
  const std::regex summary("'refused ([0-9]+) more requests within one second");
  for (auto it = std::sregex_iterator(logged.begin(), logged.end(), summary); it != std::sregex_iterator(); ++it) {
    counted += std::stoi((*it)[1].str());
  }
  EXPECT_EQ(whole + counted, kClients) << whole << " whole, " << counted << " counted in " << seconds << " s\n"
                                       << logged;
  EXPECT_LE(whole, 3 * (static_cast<int>(seconds) + 2)) << seconds << " s";
}

}  // namespace

namespace {

// How long the loop takes to serve a plain request while `hold` runs on
// another thread against the same service. `hold` sets `holding` once its
// connection has the loop.
template <typename Hold>
double SecondsToServeWhile(int port, Hold hold, std::string& answer) {
  std::atomic<bool> stop{false};
  std::atomic<bool> holding{false};
  std::thread holder([&] {
    hold(stop, holding);
    holding = true;
  });
  for (int i = 0; i < 200 && !holding; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto begin = Clock::now();
  answer = Exchange(port, "GET /PortRight HTTP/1.1\r\n\r\n");
  double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  stop = true;
  holder.join();
  return seconds;
}

}  // namespace

TEST_F(Listener, NoPeerHoldsTheLoopPastItsConnectionsDeadline) {
  ConnectionLimits limits;
  limits.handshakeMs = 2000;
  limits.transferAllowanceMs = 3000;
  limits.receiveTimeoutMs = 10000;  // the 4 MiB upload may stall on a busy machine; the deadline still holds
  limits.minBytesPerSecond = 1 << 20;
  Start(limits);
  const std::string ok = "[{\"errorCode\":\"0\"}]\n";
  std::string answer;

  // A ClientHello trickled a byte every 100 ms: each byte well within any
  // per-read wait, the whole handshake never done.
  double seconds = SecondsToServeWhile(port_, [this](std::atomic<bool>& stop, std::atomic<bool>& holding) {
    TlsClient trickle;
    if (!trickle.Connect(port_)) return;
    trickle.SendRaw(std::string("\x16\x03\x01\x02\x00", 5));  // a record of 512 bytes follows
    holding = true;
    for (int i = 0; i < 200 && !stop; ++i) {
      if (!trickle.SendRaw(std::string(1, '\0'))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }, answer);
  EXPECT_EQ(Body(answer), ok);
  EXPECT_LT(seconds, 10.0);

  // A body of 1 MiB sent at 10 KiB/s, far below the minimum rate.
  seconds = SecondsToServeWhile(port_, [this](std::atomic<bool>& stop, std::atomic<bool>& holding) {
    TlsClient slow;
    if (!slow.Connect(port_) || !slow.Handshake()) return;
    slow.Send("POST /PelLoadExtendDLL HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n");
    holding = true;
    for (int i = 0; i < 200 && !stop; ++i) {
      if (!slow.Send(std::string(1024, 'd'))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }, answer);
  EXPECT_EQ(Body(answer), ok);
  EXPECT_LT(seconds, 10.0);

  // A reader that takes a 4 MiB answer 16 KiB at a time every 200 ms.
  seconds = SecondsToServeWhile(port_, [this](std::atomic<bool>& stop, std::atomic<bool>& holding) {
    TlsClient reader;
    if (!reader.Connect(port_) || !reader.Handshake()) return;
    reader.Send(Post("/PelLoadExtendDLL", "echo=1&data=" + std::string(4 << 20, 'z')));
    holding = true;
    for (int i = 0; i < 200 && !stop; ++i) {
      reader.ReadUpTo(16384, 200);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }, answer);
  EXPECT_EQ(Body(answer), ok);
  EXPECT_LT(seconds, 15.0);
  EXPECT_EQ(g_runs, 1);  // only the slow reader's request ran
}

TEST_F(Listener, AHeadThatNeverEndsRunsNothing) {
  ConnectionLimits limits;
  limits.receiveTimeoutMs = 300;
  Start(limits);
  for (const std::string& cut : {std::string("GET /PelLoadExtendDLL?data=1 HTTP/1.1\r\nOrig"),
                                 std::string("GET /PelLoadExtendDLL?data=1 HTTP/1.1\r\n")}) {
    TlsClient client;
    ASSERT_TRUE(client.Connect(port_) && client.Handshake());
    client.Send(cut);
    EXPECT_EQ(client.ReadAll(3000), "") << cut;
  }
  EXPECT_EQ(g_runs, 0);
}

TEST_F(Listener, TheGateRefusesAtTheEndOfTheHeadWithoutReadingTheBody) {
  ConnectionLimits limits;
  limits.receiveTimeoutMs = 20000;  // only the gate can end this request early
  Start(limits);
  TlsClient client;
  ASSERT_TRUE(client.Connect(port_) && client.Handshake());
  auto begin = Clock::now();
  client.Send("POST /PelLoadExtendDLL HTTP/1.1\r\nOrigin: https://evil.example\r\n"
              "Content-Length: 104857600\r\n\r\n");
  std::string answer = client.ReadAll(10000);
  EXPECT_EQ(Body(answer), "[{\"errorCode\":\"-20999\"}]\n");
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - begin).count(), 8.0);
  EXPECT_EQ(g_runs, 0);
  EXPECT_NE(LogText().find("refused /PelLoadExtendDLL from page origin 'https://evil.example'"), std::string::npos);
}

// An OPTIONS request has no body to wait for: a preflight (allowed or not,
// CORS or private-network) and an OPTIONS routed like a GET are answered at
// the end of their head, while the client keeps the connection open and a
// read would wait far longer than the client does. A refused caller's
// preflight is logged as its refusal, its path cut.
TEST_F(Listener, OptionsRequestsAreAnsweredAtTheEndOfTheirHead) {
  ServiceConfig config;
  config.AllowOrigins({"https://good.example"}, LocalNames::Read("/nonexistent", ""));
  SetServiceConfig(config);
  struct ConfigReset {
    ~ConfigReset() { SetServiceConfig(ServiceConfig{}); }
  } reset;
  ConnectionLimits limits;
  // An OPTIONS complete only when reads stop would wait this long: far
  // longer than the client below waits for its answer.
  limits.receiveTimeoutMs = 60000;
  limits.transferAllowanceMs = 60000;
  Start(limits);
  const std::string longPath = "/" + std::string(4000, 'P');
  const struct {
    std::string request;
    std::string body;
    std::string accessControl;  // the access-control lines the head carries
  } cases[] = {
      {"OPTIONS /PelLoadExtendDLL HTTP/1.1\r\nOrigin: https://good.example\r\n"
       "Access-Control-Request-Method: POST\r\n\r\n",
       "[{}]\n", "Access-Control-Allow-origin: https://good.example\n"},
      {"OPTIONS /PelLoadExtendDLL HTTP/1.1\r\nOrigin: https://good.example\r\n"
       "Access-Control-Request-Private-Network: true\r\n\r\n",
       "[{}]\n",
       "Access-Control-Allow-Private-Network: true\nAccess-Control-Allow-origin: https://good.example\n"},
      {"OPTIONS " + longPath + " HTTP/1.1\r\nOrigin: https://evil.example\r\n"
       "Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: content-type\r\n\r\n",
       "[{}]\n", ""},
      {"OPTIONS /PelLoadExtendDLL?data=abc HTTP/1.1\r\n\r\n", "[{\"errorCode\":\"0\",\"length\":\"3\"}]\n", ""},
  };
  for (const auto& c : cases) {
    TlsClient client;
    ASSERT_TRUE(client.Connect(port_) && client.Handshake());
    ASSERT_TRUE(client.Send(c.request));
    const std::string head = c.request.substr(0, std::min<size_t>(c.request.find('\r'), 60));
    // A blocking read can outlast ReadAll's own bound once the session
    // tickets have arrived: the answer is waited for here.
    auto reading = std::async(std::launch::async, [&client] { return client.ReadAll(20000); });
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(20)), std::future_status::ready) << head;
    const std::string answer = reading.get();
    EXPECT_EQ(Body(answer), c.body) << head;
    const size_t control = answer.find("Access-Control");
    const std::string lines = control == std::string::npos ? "" : answer.substr(control, answer.find("\n\n") + 1 - control);
    EXPECT_EQ(lines, c.accessControl) << head;
  }
  EXPECT_EQ(g_runs, 1);  // only the OPTIONS routed like a GET ran
  const std::string log = LogText();
  const size_t refusal = log.find("refused the preflight of /PPPP");
  ASSERT_NE(refusal, std::string::npos) << log.substr(0, 2000);
  const std::string line = log.substr(refusal, log.find('\n', refusal) - refusal);
  EXPECT_LT(line.size(), size_t{512}) << line;
  EXPECT_NE(line.find("from page origin 'https://evil.example'"), std::string::npos) << line;
}

// An answer is the last thing said on a connection: the TLS close_notify
// follows it, so the client knows that nothing was cut off. Checked for an
// operation's answer, a refusal at the head, and an answer that leaves part
// of the body unread.
TEST_F(Listener, EveryAnswerEndsWithTheTlsCloseNotify) {
  ConnectionLimits limits;
  Start(limits);
  const struct {
    std::string request;
    std::string body;
  } cases[] = {
      {"GET /PortRight HTTP/1.1\r\n\r\n", "[{\"errorCode\":\"0\"}]\n"},
      {Post("/PelLoadExtendDLL", "data=" + std::string(300000, 'a') + "&echo=1"), ""},
      {"POST /PelLoadExtendDLL HTTP/1.1\r\nOrigin: https://evil.example\r\nContent-Length: 10\r\n\r\n",
       "[{\"errorCode\":\"-20999\"}]\n"},
  };
  for (const auto& one : cases) {
    TlsClient client;
    ASSERT_TRUE(client.Connect(port_) && client.Handshake());
    ASSERT_TRUE(client.Send(one.request));
    const std::string answer = client.ReadAll(10000);
    const std::string head = one.request.substr(0, one.request.find('\r'));
    if (one.body.empty()) {
      EXPECT_NE(answer.find("\"length\":\"300000\""), std::string::npos) << head;
    } else {
      EXPECT_EQ(Body(answer), one.body) << head;
    }
    EXPECT_TRUE(client.EndedWithCloseNotify()) << head;
  }
}

namespace {

// A request's head, then its body cut into `piece`-byte sends (each send
// one TLS record or more).
struct PiecedRequest {
  std::string head;
  std::string body;
  size_t piece = 0;  // 0: head and body in one send
};

std::string SendPieces(int port, const PiecedRequest& request) {
  TlsClient client;
  if (!client.Connect(port) || !client.Handshake()) return "<no connection>";
  if (request.piece == 0) {
    if (!client.Send(request.head + request.body)) return "<not sent>";
  } else {
    if (!client.Send(request.head)) return "<not sent>";
    for (size_t at = 0; at < request.body.size(); at += request.piece) {
      if (!client.Send(request.body.substr(at, request.piece))) return "<not sent>";
    }
  }
  return client.ReadAll(10000);
}

std::string HeadFor(size_t length) {
  return "POST /PelLoadExtendDLL HTTP/1.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

}  // namespace

// A body arrives in pieces of every size around the TLS record's 16384
// bytes; the request is run on exactly its Content-Length bytes, whatever
// follows them; the request limit holds to the byte; a client that stops
// mid-body gets no answer.
TEST_F(Listener, ABodyInAnyPiecesIsRunOnItsLengthWithinTheLimit) {
  ConnectionLimits limits;
  limits.receiveTimeoutMs = 300;  // a longer body ends when the reads stop
  limits.requestLimit = 200000;
  Start(limits);
  std::string value(150000, 'a');
  for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  const std::string body = "echo=1&data=" + value;
  const auto echoed = [](const std::string& data) {
    return "[{\"data\":\"" + data + "\",\"errorCode\":\"0\",\"length\":\"" + std::to_string(data.size()) + "\"}]\n";
  };
  // The largest body under the limit, and one a byte longer.
  const size_t fitting = limits.requestLimit - 1 - HeadFor(limits.requestLimit).size();
  const std::string fittingBody = "echo=1&data=" + std::string(fitting - 12, 'f');
  const std::string tooLong = fittingBody + "f";
  const struct {
    PiecedRequest request;
    std::string answer;  // the answer's body; empty: no answer at all
  } cases[] = {
      {{HeadFor(body.size()), body, 0}, echoed(value)},
      {{HeadFor(body.size()), body, 1000}, echoed(value)},
      {{HeadFor(body.size()), body, 16383}, echoed(value)},
      {{HeadFor(body.size()), body, 16384}, echoed(value)},
      {{HeadFor(body.size()), body, 16385}, echoed(value)},
      {{HeadFor(body.size()), body, 65536}, echoed(value)},
      // bytes past the length are no part of the body
      {{HeadFor(body.size() - 100), body, 0}, echoed(value.substr(0, value.size() - 100))},
      {{HeadFor(body.size() - 1), body, 16384}, echoed(value.substr(0, value.size() - 1))},
      {{HeadFor(16384 - 12), body, 16384}, echoed(value.substr(0, 16384 - 24))},
      // the limit, to the byte
      {{HeadFor(fittingBody.size()), fittingBody, 16384}, echoed(fittingBody.substr(12))},
      {{HeadFor(tooLong.size()), tooLong, 16384}, ""},
      {{HeadFor(fittingBody.size() - 1), tooLong, 16384}, ""},
      // the client stops mid-body
      {{HeadFor(body.size()), body.substr(0, 40000), 16384}, ""},
      {{HeadFor(body.size()), body.substr(0, 16384), 16384}, ""},
  };
  int runs = 0;
  for (const auto& c : cases) {
    const std::string where = c.request.head.substr(c.request.head.find(':'), 10) + " body " +
                              std::to_string(c.request.body.size()) + " in pieces of " +
                              std::to_string(c.request.piece);
    const std::string answer = SendPieces(port_, c.request);
    if (!c.answer.empty()) ++runs;
    EXPECT_TRUE(Body(answer) == c.answer) << where << ": " << answer.substr(0, 200);
    EXPECT_EQ(g_runs, runs) << where;
  }
}
