// An allowed page origin on the loopback is the user's own page only while
// the socket a browser would reach there is the user's own: who listens is
// asked of the kernel (the listener on the address, or a wildcard one on the
// port, IPv4 and IPv6, "localhost" both), and a running sealhost refuses
// such an origin like a foreign one when another account (a listener
// started with setpriv, which needs root) or nobody listens there.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sealhost_fixture.h"
#include "service/loopback_origin.h"
#include "test_support.h"

namespace {

using testsupport::RunCommand;
using testsupport::ShellQuote;

constexpr uid_t kSpareUid = 65534;

// A listening socket of this process on `address` (an IPv4 or IPv6 literal)
// and `port` (0: a free one), closed at the end.
struct OwnListener {
  OwnListener(const std::string& address, int wanted = 0) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
      v4.sin_family = AF_INET;
      v4.sin_port = htons(static_cast<uint16_t>(wanted));
      length = sizeof v4;
    } else if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
      v6.sin6_family = AF_INET6;
      v6.sin6_port = htons(static_cast<uint16_t>(wanted));
      length = sizeof v6;
    }
    fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(fd, 4) != 0) return;
    getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    port = ntohs(storage.ss_family == AF_INET ? v4.sin_port : v6.sin6_port);
  }
  ~OwnListener() { close(fd); }
  int fd = -1;
  int port = 0;
};

// A listener of another account on `address` and `port`: python3 run with
// setpriv as the spare uid. Ended at the end.
class ForeignListener {
 public:
  ForeignListener(const std::string& address, int port) {
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string family = address.find(':') == std::string::npos ? "AF_INET" : "AF_INET6";
    const std::string script = "import socket, time\n"
                               "s = socket.socket(socket.AF_INET6 if '" + family + "' == 'AF_INET6' else socket.AF_INET)\n"
                               "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                               "s.bind(('" + address + "', " + std::to_string(port) + "))\n"
                               "s.listen(4)\n"
                               "time.sleep(120)\n";
    const std::string spare = std::to_string(kSpareUid);
    pid_ = fork();
    if (pid_ == 0) {
      execlp("setpriv", "setpriv", ("--reuid=" + spare).c_str(), ("--regid=" + spare).c_str(), "--clear-groups",
             python.c_str(), "-c", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~ForeignListener() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  // True once the kernel names another user as the one listening for
  // `origin` (up to 10 s).
  bool WaitFor(const std::string& origin) const {
    for (int i = 0; i < 200; ++i) {
      if (LoopbackServerOf(origin) == LoopbackServer::kAnotherUser) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
};

// Ends a test that must act as another account: skipped without root,
// failed under CI.
#define REQUIRE_ROOT_AND_SETPRIV()                                                               \
  do {                                                                                           \
    if (geteuid() != 0 || !testsupport::HaveProgram("setpriv")) {                                \
      if (::testsupport::RunningUnderCi()) FAIL() << "acting as another account needs root";    \
      GTEST_SKIP() << "acting as another account needs root (setpriv)";                          \
    }                                                                                            \
  } while (0)

std::string Port(int port) { return std::to_string(port); }

TEST(LoopbackOrigin, HostsPortsAndWildcardsAsTheKernelServesThem) {
  OwnListener v4("127.0.0.1");
  ASSERT_NE(v4.port, 0);
  int closedPort = 0;
  {
    OwnListener closed("127.0.0.1");
    closedPort = closed.port;
  }
  OwnListener anyV4("0.0.0.0");
  ASSERT_NE(anyV4.port, 0);
  OwnListener anyV6("::");  // dual-stack unless the system says otherwise
  ASSERT_NE(anyV6.port, 0);
  const std::string p = Port(v4.port);
  struct Case {
    std::string origin;
    LoopbackServer server;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + p, LoopbackServer::kOwnUser},
      {"HTTP://LOCALHOST:" + p, LoopbackServer::kOwnUser},  // 127.0.0.1 ours, nothing on ::1
      {"http://app.localhost:" + p, LoopbackServer::kOwnUser},
      {"http://[::ffff:127.0.0.1]:" + p, LoopbackServer::kOwnUser},
      {"http://127.0.0.1:" + p + "/page?x", LoopbackServer::kOwnUser},
      {"http://127.0.0.2:" + p, LoopbackServer::kNone},  // bound to 127.0.0.1 alone
      {"http://[::1]:" + p, LoopbackServer::kNone},
      {"http://127.0.0.1:" + Port(closedPort), LoopbackServer::kNone},
      {"http://localhost:" + Port(closedPort), LoopbackServer::kNone},
      {"http://127.0.0.1:0", LoopbackServer::kNone},
      {"http://127.0.0.1:65536", LoopbackServer::kNone},
      {"http://127.0.0.1:" + p + "x", LoopbackServer::kNone},
      {"http://127.0.0.1:", LoopbackServer::kNone},
      {"ftp://127.0.0.1", LoopbackServer::kNone},  // no default port
      // wildcard listeners serve every loopback address of their port
      {"http://127.0.0.9:" + Port(anyV4.port), LoopbackServer::kOwnUser},
      {"http://[::1]:" + Port(anyV6.port), LoopbackServer::kOwnUser},
      {"http://localhost:" + Port(anyV6.port), LoopbackServer::kOwnUser},
      // not the loopback
      {"https://good.example", LoopbackServer::kNotLoopback},
      {"http://10.0.0.1:" + p, LoopbackServer::kNotLoopback},
      {"http://localhost.evil.test:" + p, LoopbackServer::kNotLoopback},
      {"http://127.0.0.1.evil.test:" + p, LoopbackServer::kNotLoopback},
      {"http://[::2]:" + p, LoopbackServer::kNotLoopback},
      {"null", LoopbackServer::kNotLoopback},
  };
  for (const Case& c : cases) EXPECT_EQ(LoopbackServerOf(c.origin), c.server) << c.origin;
}

// Both addresses of "localhost" must be the user's: another account on ::1
// makes it another user's page even while 127.0.0.1 is the user's own.
TEST(LoopbackOrigin, AnotherAccountsListenerIsTheirs) {
  REQUIRE_ROOT_AND_SETPRIV();
  OwnListener own("127.0.0.1");
  ASSERT_NE(own.port, 0);
  const std::string p = Port(own.port);
  ForeignListener foreign("::1", own.port);
  ASSERT_TRUE(foreign.WaitFor("http://[::1]:" + p));
  EXPECT_EQ(LoopbackServerOf("http://localhost:" + p), LoopbackServer::kAnotherUser);
  EXPECT_EQ(LoopbackServerOf("http://127.0.0.1:" + p), LoopbackServer::kOwnUser);

  const int wildcardPort = testsupport::FreeLoopbackPort();
  ForeignListener wildcard("0.0.0.0", wildcardPort);
  ASSERT_TRUE(wildcard.WaitFor("http://127.0.0.1:" + Port(wildcardPort)));
  EXPECT_EQ(LoopbackServerOf("http://127.0.0.3:" + Port(wildcardPort)), LoopbackServer::kAnotherUser);
}

// A running sealhost whose allowed origins are loopback ones.
class LoopbackPages : public ::testing::Test {
 protected:
  void Serve(const std::vector<std::string>& origins) {
    testsupport::SealhostProcess::Options options;
    options.allowedOrigins = origins;
    service_ = std::make_unique<testsupport::SealhostProcess>(options);
    ASSERT_TRUE(service_->Start()) << service_->Error();
  }
  // A page's fetch from `origin`: the whole answer, head and body.
  std::string Fetch(const std::string& origin) {
    return RunCommand("curl -q -sS -i --max-time 20 --cacert " + ShellQuote(service_->RootCertPath()) +
                      " -H " + ShellQuote("Origin: " + origin) + " -H 'Sec-Fetch-Site: cross-site' " +
                      ShellQuote(service_->BaseUrl() + "/PortRight?callback=cb"))
        .output;
  }
  static bool Ran(const std::string& answer) {
    return answer.find("\n\ncb([{\"errorCode\":\"0\"}])") != std::string::npos;
  }
  static bool Refused(const std::string& answer, const std::string& origin) {
    return answer.find("\n\ncb([{\"errorCode\":\"-20999\"}])") != std::string::npos &&
           answer.find("Access-Control-Allow-origin") == std::string::npos && answer.find(origin) == std::string::npos;
  }

  testsupport::ScopedHome home_;
  std::unique_ptr<testsupport::SealhostProcess> service_;
};

// The page server of the test's own user is served (and receives the
// access-control line); once it is gone, nobody's page is.
TEST_F(LoopbackPages, TheUsersOwnServerIsServedAndNoServerIsRefused) {
  REQUIRE_PEER(testsupport::HaveProgram("curl"), "curl");
  auto page = std::make_unique<OwnListener>("127.0.0.1");
  ASSERT_NE(page->port, 0);
  const std::string origin = "http://127.0.0.1:" + Port(page->port);
  Serve({origin});
  const std::string served = Fetch(origin);
  EXPECT_TRUE(Ran(served)) << served;
  EXPECT_NE(served.find("Access-Control-Allow-origin: " + origin + "\n"), std::string::npos) << served;

  page.reset();
  const std::string refused = Fetch(origin);
  EXPECT_TRUE(Refused(refused, origin)) << refused;
  const std::string log = service_->LogText();
  EXPECT_NE(log.find("refused /PortRight from page origin '" + origin + "'"), std::string::npos) << log;
  EXPECT_NE(log.find("no server listens on its loopback port"), std::string::npos) << log;
}

// A page served by another account on an allowed loopback origin (the
// demo's http://127.0.0.1:8000 and http://localhost:8000, here on a free
// port) runs nothing and cannot read the refusal: it is refused like a
// foreign page, with one line in the log.
TEST_F(LoopbackPages, AnotherAccountsServerIsRefused) {
  REQUIRE_ROOT_AND_SETPRIV();
  REQUIRE_PEER(testsupport::HaveProgram("curl"), "curl");
  const int port = testsupport::FreeLoopbackPort();
  const std::string numeric = "http://127.0.0.1:" + Port(port);
  const std::string named = "http://localhost:" + Port(port);
  ForeignListener foreign("127.0.0.1", port);
  ASSERT_TRUE(foreign.WaitFor(numeric));
  Serve({numeric, named});
  for (const std::string& origin : {numeric, named}) {
    const std::string answer = Fetch(origin);
    EXPECT_TRUE(Refused(answer, origin)) << origin << "\n" << answer;
    // The preflight gets no access-control lines either.
    const std::string preflight =
        RunCommand("curl -q -sS -i --max-time 20 --cacert " + ShellQuote(service_->RootCertPath()) +
                   " -X OPTIONS -H " + ShellQuote("Origin: " + origin) +
                   " -H 'Access-Control-Request-Private-Network: true' " +
                   ShellQuote(service_->BaseUrl() + "/PortRight"))
            .output;
    EXPECT_EQ(preflight.find("Access-Control"), std::string::npos) << preflight;
  }
  const std::string log = service_->LogText();
  EXPECT_NE(log.find("refused /PortRight from page origin '" + numeric + "'"), std::string::npos) << log;
  EXPECT_NE(log.find("its loopback port is served by another user"), std::string::npos) << log;
}

}  // namespace
