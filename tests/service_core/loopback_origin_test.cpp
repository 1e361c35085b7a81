// An allowed page origin whose host names addresses of this machine is the
// user's own page only while the user's own listeners hold its port on every
// one of them: the addresses its host names are worked out from this
// machine's local names and interfaces (IP literals, localhost, the hosts
// file, the machine's own name, a trailing dot ignored), who listens is
// asked of the kernel (the listener on the address, or a wildcard one on the
// port, IPv4 and IPv6, "localhost" both) over one socket kept open, and a
// running sealhost refuses such an origin like a foreign one when another
// account (a listener started with setpriv, which needs root) listens on one
// of its addresses or nobody holds one. The machine's LAN address is tried
// in a network namespace of the test's own (root only): a dummy interface
// there carries it, and the service, the page servers and curl all run
// inside; there too an address that comes (or leaves, or can be had) only
// after the service started, and in a mount namespace a hosts-file name
// added after start.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sealhost_fixture.h"
#include "service/local_names.h"
#include "service/loopback_origin.h"
#include "service/peer_user.h"
#include "test_support.h"

namespace {

using testsupport::RunCommand;
using testsupport::ShellQuote;

constexpr uid_t kSpareUid = 65534;

// Who serves `origin`, its host resolved with this machine's local names.
LoopbackServer ServerOf(const std::string& origin) {
  return LoopbackServerOf(LoopbackEndpointsOf(origin, LocalNames::OfThisMachine()));
}

std::string MachineName() {
  char name[HOST_NAME_MAX + 1] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// `address` (an IPv4 or IPv6 literal) with `port`.
sockaddr_storage Endpoint(const std::string& address, int port) {
  sockaddr_storage storage{};
  auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
  auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
  if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(port));
  } else if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<uint16_t>(port));
  }
  return storage;
}

// A listening socket of this process on `address` (an IPv4 or IPv6 literal)
// and `port` (0: a free one), closed at the end.
struct OwnListener {
  OwnListener(const std::string& address, int wanted = 0) {
    sockaddr_storage storage = Endpoint(address, wanted);
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    socklen_t length = storage.ss_family == AF_INET ? sizeof v4 : sizeof v6;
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
  // True once the kernel of the current network namespace names another
  // user as the one listening on `address` and `port` (up to 10 s).
  static bool WaitForAddress(const std::string& address, int port) {
    const sockaddr_storage wanted = Endpoint(address, port);
    for (int i = 0; i < 200; ++i) {
      PeerUserLookup lookup;  // a socket of this namespace
      const std::optional<uid_t> uid = lookup.ListenerUid(wanted);
      if (uid && *uid != geteuid()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // True once the kernel names another user as the one listening for
  // `origin` (up to 10 s).
  bool WaitFor(const std::string& origin) const {
    for (int i = 0; i < 200; ++i) {
      if (ServerOf(origin) == LoopbackServer::kAnotherUser) return true;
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
  const bool ipv6 = OwnListener("::1").port != 0;
  struct Case {
    std::string origin;
    LoopbackServer server;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + p, LoopbackServer::kOwnUser},
      // 127.0.0.1 ours, ::1 free (unless no socket here can take ::1)
      {"HTTP://LOCALHOST:" + p, ipv6 ? LoopbackServer::kNone : LoopbackServer::kOwnUser},
      {"http://app.localhost:" + p, ipv6 ? LoopbackServer::kNone : LoopbackServer::kOwnUser},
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
      // a connection to the unspecified address lands on the loopback
      {"http://0.0.0.0:" + p, LoopbackServer::kOwnUser},
      {"http://0.0.0.0:" + Port(closedPort), LoopbackServer::kNone},
      {"http://[::]:" + Port(anyV6.port), LoopbackServer::kOwnUser},
      // not the loopback
      {"https://good.example", LoopbackServer::kNotLoopback},
      {"http://10.0.0.1:" + p, LoopbackServer::kNotLoopback},
      {"http://localhost.evil.test:" + p, LoopbackServer::kNotLoopback},
      {"http://127.0.0.1.evil.test:" + p, LoopbackServer::kNotLoopback},
      {"http://[::2]:" + p, LoopbackServer::kNotLoopback},
      {"null", LoopbackServer::kNotLoopback},
  };
  for (const Case& c : cases) EXPECT_EQ(ServerOf(c.origin), c.server) << c.origin;
  // Every address of this machine's interfaces (link-local ones too) is held
  // by the dual-stack wildcard, and by no listener on 127.0.0.1.
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> held(list, &freeifaddrs);
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || (entry->ifa_addr->sa_family != AF_INET && entry->ifa_addr->sa_family != AF_INET6)) {
      continue;
    }
    char text[INET6_ADDRSTRLEN] = {};
    const bool v6 = entry->ifa_addr->sa_family == AF_INET6;
    inet_ntop(entry->ifa_addr->sa_family,
              v6 ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr)
                 : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr),
              text, sizeof text);
    const std::string host = v6 ? "[" + std::string(text) + "]" : std::string(text);
    if (host == "127.0.0.1") continue;
    EXPECT_EQ(ServerOf("http://" + host + ":" + Port(anyV6.port)), LoopbackServer::kOwnUser) << host;
    EXPECT_EQ(ServerOf("http://" + host + ":" + p), LoopbackServer::kNone) << host;
  }
}

// An address that no socket here could take when the settings were read
// (::1 with IPv6 off) need not be held, but it alone is no server of the
// user's; a host cut at the bound of its addresses is never the user's.
// Endpoints as the settings would give them, each marked by hand.
TEST(LoopbackOrigin, AnAddressNoSocketCanTakeNeedNotBeHeld) {
  OwnListener own("127.0.0.1");
  ASSERT_NE(own.port, 0);
  const LocalEndpoint ours{Endpoint("127.0.0.1", own.port), true};
  const LocalEndpoint freeTakeable{Endpoint("127.0.0.2", own.port), true};
  const LocalEndpoint freeUntakeable{Endpoint("127.0.0.2", own.port), false};
  struct Case {
    const char* what;
    LoopbackEndpoints endpoints;
    LoopbackServer server;
  };
  const Case cases[] = {
      {"held and free", {true, false, {ours, freeTakeable}}, LoopbackServer::kNone},
      {"held and untakeable", {true, false, {ours, freeUntakeable}}, LoopbackServer::kOwnUser},
      {"untakeable alone", {true, false, {freeUntakeable}}, LoopbackServer::kNone},
      {"no usable port", {true, false, {}}, LoopbackServer::kNone},
      {"cut", {true, true, {ours}}, LoopbackServer::kTooManyAddresses},
      {"not this machine's", {false, false, {}}, LoopbackServer::kNotLoopback},
  };
  for (const Case& c : cases) EXPECT_EQ(LoopbackServerOf(c.endpoints), c.server) << c.what;
  // The settings mark an address by binding it: every loopback address here can be taken.
  const LoopbackEndpoints read = LoopbackEndpointsOf("http://127.0.0.2:" + Port(own.port), LocalNames::OfThisMachine());
  ASSERT_EQ(read.addresses.size(), 1u);
  EXPECT_TRUE(read.addresses[0].takeable);
  sockaddr_storage decided{};
  EXPECT_EQ(LoopbackServerOf(read, &decided), LoopbackServer::kNone);
  EXPECT_EQ(EndpointText(decided), "127.0.0.2:" + Port(own.port));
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
  EXPECT_EQ(ServerOf("http://localhost:" + p), LoopbackServer::kAnotherUser);
  EXPECT_EQ(ServerOf("http://127.0.0.1:" + p), LoopbackServer::kOwnUser);

  const int wildcardPort = testsupport::FreeLoopbackPort();
  ForeignListener wildcard("0.0.0.0", wildcardPort);
  ASSERT_TRUE(wildcard.WaitFor("http://127.0.0.1:" + Port(wildcardPort)));
  EXPECT_EQ(ServerOf("http://127.0.0.3:" + Port(wildcardPort)), LoopbackServer::kAnotherUser);
}

// A running sealhost whose allowed origins are loopback ones.
// Listeners on one port, the user's own and another account's, held for one
// row of a table.
struct Listeners {
  Listeners(const std::vector<std::string>& ours, const std::vector<std::string>& theirs, int port) {
    for (const std::string& address : ours) own.push_back(std::make_unique<OwnListener>(address, port));
    for (const std::string& address : theirs) foreign.push_back(std::make_unique<ForeignListener>(address, port));
  }
  // True once every listener is in place.
  bool Ready(const std::vector<std::string>& theirs, int port) const {
    for (const auto& listener : own) {
      if (listener->port == 0) return false;
    }
    for (const std::string& address : theirs) {
      if (!ForeignListener::WaitForAddress(address, port)) return false;
    }
    return true;
  }
  std::vector<std::unique_ptr<OwnListener>> own;
  std::vector<std::unique_ptr<ForeignListener>> foreign;
};

// One row: who listens on the port of an allowed origin, and whether a
// page's fetch from it runs or, refused, which address the log line names.
struct HolderCase {
  std::string what;
  std::vector<std::string> ours;
  std::vector<std::string> theirs;
  bool runs;
  std::string named;   // the address in the refusal line ("[::1]" or "127.0.0.1")
  bool anotherUser;    // ... as another account's (else as free)
};

// The refusal line of `origin` for a row that is refused.
std::string RefusalLine(const std::string& origin, const HolderCase& c, int port) {
  const std::string address = c.named + ":" + Port(port);
  return "refused /PortRight from page origin '" + origin + "' (Sec-Fetch-Site 'cross-site'): " +
         (c.anotherUser ? address + ", an address of its host, is served by another user"
                        : "no server of the user's listens on " + address + ", an address of its host");
}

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

  // Each row in turn: its listeners held, a page's fetch from `origin`
  // runs, or is refused with the line that names the row's address.
  template <size_t N>
  void ExpectHolderCases(const std::string& origin, const HolderCase (&cases)[N], int port) {
    for (const HolderCase& c : cases) {
      Listeners listeners(c.ours, c.theirs, port);
      ASSERT_TRUE(listeners.Ready(c.theirs, port)) << c.what;
      const std::string answer = Fetch(origin);
      if (c.runs) {
        EXPECT_TRUE(Ran(answer)) << c.what << "\n" << answer;
        continue;
      }
      EXPECT_TRUE(Refused(answer, origin)) << c.what << "\n" << answer;
      const std::string log = service_->LogText();
      EXPECT_NE(log.find(RefusalLine(origin, c, port)), std::string::npos) << c.what << "\n" << log;
    }
  }

  testsupport::ScopedHome home_;
  std::unique_ptr<testsupport::SealhostProcess> service_;
};

// The page server of the test's own user is served (and receives the
// access-control line); once it is gone, nobody's page is, nor ever one
// whose origin names no port a server could hold.
TEST_F(LoopbackPages, TheUsersOwnServerIsServedAndNoServerIsRefused) {
  REQUIRE_PEER(testsupport::HaveProgram("curl"), "curl");
  auto page = std::make_unique<OwnListener>("127.0.0.1");
  ASSERT_NE(page->port, 0);
  const int port = page->port;
  const std::string origin = "http://127.0.0.1:" + Port(port);
  const std::string portless = "http://127.0.0.1:0";  // no port any server could hold
  Serve({origin, portless});
  const std::string never = Fetch(portless);
  EXPECT_TRUE(Refused(never, portless)) << never;
  const std::string served = Fetch(origin);
  EXPECT_TRUE(Ran(served)) << served;
  EXPECT_NE(served.find("Access-Control-Allow-origin: " + origin + "\n"), std::string::npos) << served;

  page.reset();
  const std::string refused = Fetch(origin);
  EXPECT_TRUE(Refused(refused, origin)) << refused;
  const std::string log = service_->LogText();
  EXPECT_NE(log.find("refused /PortRight from page origin '" + origin + "'"), std::string::npos) << log;
  EXPECT_NE(log.find(": no server of the user's listens on 127.0.0.1:" + Port(port) + ", an address of its host"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("from page origin '" + portless + "' (Sec-Fetch-Site 'cross-site'): its host names this machine, "
                     "but it has no port a server could listen on"),
            std::string::npos)
      << log;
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
  EXPECT_NE(log.find(": 127.0.0.1:" + Port(port) + ", an address of its host, is served by another user"),
            std::string::npos)
      << log;
}

// Every name that stands for the loopback here gets the owner check, not
// only the literal loopback hosts: "localhost." (an absolute name), the
// machine's own name (which the hosts file or nss-myhostname maps to the
// loopback), with its trailing dot and in any case. Served by another
// account, each is refused; served by the user's own page server, each runs.
TEST_F(LoopbackPages, EveryNameOfTheLoopbackServedByAnotherAccountIsRefused) {
  REQUIRE_ROOT_AND_SETPRIV();
  REQUIRE_PEER(testsupport::HaveProgram("curl"), "curl");
  const std::string machine = MachineName();
  ASSERT_FALSE(machine.empty());
  std::string upperMachine = machine;
  for (char& c : upperMachine) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const int theirPort = testsupport::FreeLoopbackPort();
  ForeignListener foreign("0.0.0.0", theirPort);  // every IPv4 loopback address of the port
  ASSERT_TRUE(foreign.WaitFor("http://127.0.0.1:" + Port(theirPort)));
  OwnListener own("::");  // every address of the port, IPv4 and IPv6
  ASSERT_NE(own.port, 0);
  const std::string hosts[] = {"localhost.", "app.localhost.", machine, machine + "."};
  std::vector<std::string> origins;
  for (const std::string& host : hosts) {
    origins.push_back("http://" + host + ":" + Port(theirPort));
    origins.push_back("http://" + host + ":" + Port(own.port));
  }
  Serve(origins);
  for (const std::string& host : hosts) {
    const std::string theirs = "http://" + host + ":" + Port(theirPort);
    const std::string answer = Fetch(theirs);
    EXPECT_TRUE(Refused(answer, theirs)) << theirs << "\n" << answer;
    const std::string ours = "http://" + host + ":" + Port(own.port);
    const std::string served = Fetch(ours);
    EXPECT_TRUE(Ran(served)) << ours << "\n" << served;
  }
  // The allowed list compares hosts without case: the same entry, the same check.
  const std::string shouted = "http://" + upperMachine + ":" + Port(theirPort);
  const std::string answer = Fetch(shouted);
  EXPECT_TRUE(Refused(answer, shouted)) << answer;
  const std::string log = service_->LogText();
  EXPECT_NE(log.find(", an address of its host, is served by another user"), std::string::npos) << log;
}

// The race that let another account's page sign: the allowed origin
// http://localhost:<p> names 127.0.0.1 and ::1, and a browser may take
// either (Chromium takes ::1 first). The user's server on 127.0.0.1 alone
// is not enough: another account on ::1 refuses the page, and so does ::1
// left free once that account has closed its listener (it could listen
// again between the page's load and its fetch). Only the user's own on both
// addresses, or a wildcard one, runs.
TEST_F(LoopbackPages, LocalhostRunsOnlyWhileTheUsersListenersHoldBothAddresses) {
  REQUIRE_ROOT_AND_SETPRIV();
  REQUIRE_PEER(testsupport::HaveProgram("curl"), "curl");
  if (OwnListener("::1").port == 0) GTEST_SKIP() << "no socket here can take ::1 (IPv6 off)";
  const int port = testsupport::FreeLoopbackPort();
  const std::string origin = "http://localhost:" + Port(port);
  Serve({origin});
  const HolderCase cases[] = {
      {"another account on ::1", {"127.0.0.1"}, {"::1"}, false, "[::1]", true},
      {"::1 free once that account closed", {"127.0.0.1"}, {}, false, "[::1]", false},
      {"the user's own on both", {"127.0.0.1", "::1"}, {}, true, "", false},
      {"the user's own wildcard", {"::"}, {}, true, "", false},
      {"another account on 127.0.0.1", {"::1"}, {"127.0.0.1"}, false, "127.0.0.1", true},
  };
  ExpectHolderCases(origin, cases, port);
}

// A network namespace of the calling thread's own, with the loopback up and
// a dummy interface (or a veth pair's end) carrying `address`/24 (the machine's LAN address
// there), at once or when the test adds it; the thread goes back to its
// former namespace at the end. Every process the thread starts meanwhile
// (the service, the page servers, curl, ip) runs inside. Needs root and ip(8).
class LanNamespace {
 public:
  explicit LanNamespace(const std::string& address, bool onInterface = true) : address_(address) {
    former_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (former_ < 0 || unshare(CLONE_NEWNET) != 0) {
      error_ = "unshare(CLONE_NEWNET) failed";
      return;
    }
    entered_ = true;
    // A dummy interface, else (no dummy driver) one end of a veth pair.
    const auto result = RunCommand(
        "{ ip link set lo up && { ip link add lan0 type dummy 2>/dev/null || { ip link add lan0 type veth peer name "
        "lan1 && ip link set lan1 up; }; } && ip link set lan0 up; } 2>&1");
    if (result.exitCode != 0) error_ = "ip: " + result.output;
    if (error_.empty() && onInterface) error_ = AddAddress();
  }
  ~LanNamespace() {
    if (entered_) setns(former_, CLONE_NEWNET);
    if (former_ >= 0) close(former_);
  }
  const std::string& Error() const { return error_; }
  // The address put on the interface, or taken off it: empty, or what ip said.
  std::string AddAddress() const { return Ip("add"); }
  std::string RemoveAddress() const { return Ip("del"); }

 private:
  std::string Ip(const std::string& verb) const {
    const auto result = RunCommand("ip addr " + verb + " " + address_ + "/24 dev lan0 2>&1");
    return result.exitCode == 0 ? std::string() : "ip addr " + verb + ": " + result.output;
  }

  std::string address_;
  int former_ = -1;
  bool entered_ = false;
  std::string error_;
};

// A mount namespace of the calling thread's own in which `file` stands in
// for /etc/hosts (bind-mounted over it); the thread goes back to its former
// namespace at the end. Processes the thread starts meanwhile see `file`
// there, and a write into it in place. Needs root.
class HostsFileInPlace {
 public:
  explicit HostsFileInPlace(const std::string& file) {
    former_ = open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (former_ < 0 || unshare(CLONE_NEWNS) != 0) {
      error_ = "unshare(CLONE_NEWNS) failed";
      return;
    }
    entered_ = true;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(file.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
      error_ = "mount failed";
    }
  }
  ~HostsFileInPlace() {
    if (entered_) setns(former_, CLONE_NEWNS);
    if (former_ >= 0) close(former_);
  }
  const std::string& Error() const { return error_; }

 private:
  int former_ = -1;
  bool entered_ = false;
  std::string error_;
};

// The machine's LAN address is an address of this machine too: an allowed
// origin http://<LAN address>:<p> whose port another account holds there
// (on the address or as a wildcard) is refused; the user's own listener
// there runs it. Inside a network namespace whose dummy interface carries
// the address, so nothing reaches a real network.
TEST_F(LoopbackPages, TheMachinesLanAddressRunsOnlyWhileTheUsersListenerHoldsIt) {
  REQUIRE_ROOT_AND_SETPRIV();
  REQUIRE_PEER(testsupport::HaveProgram("curl"), "curl");
  REQUIRE_PEER(testsupport::HaveProgram("ip"), "ip");
  const std::string lan = "198.51.100.7";
  LanNamespace space(lan);
  ASSERT_EQ(space.Error(), "");
  const int port = testsupport::FreeLoopbackPort();
  const std::string origin = "http://" + lan + ":" + Port(port);
  Serve({origin});
  const HolderCase cases[] = {
      {"another account on the LAN address", {}, {lan}, false, lan, true},
      {"the user's own on the LAN address", {lan}, {}, true, "", false},
      {"another account's wildcard", {}, {"0.0.0.0"}, false, lan, true},
      {"the user's own wildcard", {"0.0.0.0"}, {}, true, "", false},
      {"nobody", {}, {}, false, lan, false},
  };
  ExpectHolderCases(origin, cases, port);
}

// The same origin with its address not yet on any interface when the
// service starts (a laptop's service starts before Wi-Fi or DHCP): once the
// address comes, the next request owner-checks it, whoever listens there;
// once it leaves, the origin names no address of this machine again and is
// allowed as any other host's page would be, with no owner check.
TEST_F(LoopbackPages, AnAddressThatComesAfterStartIsOwnerCheckedAndOneThatLeavesIsAnotherHostsAgain) {
  REQUIRE_ROOT_AND_SETPRIV();
  REQUIRE_PEER(testsupport::HaveProgram("curl"), "curl");
  REQUIRE_PEER(testsupport::HaveProgram("ip"), "ip");
  const std::string lan = "198.51.100.7";
  LanNamespace space(lan, /*onInterface=*/false);
  ASSERT_EQ(space.Error(), "");
  const int port = testsupport::FreeLoopbackPort();
  const std::string origin = "http://" + lan + ":" + Port(port);
  Serve({origin});
  const std::string before = Fetch(origin);
  EXPECT_TRUE(Ran(before)) << "another host's page, as the service started\n" << before;

  ASSERT_EQ(space.AddAddress(), "");
  const HolderCase cases[] = {
      {"another account on the address that came", {}, {lan}, false, lan, true},
      {"another account's wildcard", {}, {"0.0.0.0"}, false, lan, true},
      {"nobody", {}, {}, false, lan, false},
      {"the user's own on the address that came", {lan}, {}, true, "", false},
  };
  ExpectHolderCases(origin, cases, port);

  ASSERT_EQ(space.RemoveAddress(), "");
  const std::string after = Fetch(origin);
  EXPECT_TRUE(Ran(after)) << "another host's page again\n" << after;
}

// ::1, which no socket could take as the service started (IPv6 off on the
// loopback), need not be held; once IPv6 comes on, another account could
// take it, so from the next request it must be the user's again. In a
// network namespace of the test's own, whose loopback's IPv6 the test turns
// off and on.
TEST_F(LoopbackPages, AnAddressThatBecomesTakeableAfterStartMustBeHeld) {
  REQUIRE_ROOT_AND_SETPRIV();
  REQUIRE_PEER(testsupport::HaveProgram("curl"), "curl");
  REQUIRE_PEER(testsupport::HaveProgram("ip"), "ip");
  LanNamespace space("198.51.100.7");
  ASSERT_EQ(space.Error(), "");
  const std::string ipv6 = "/proc/sys/net/ipv6/conf/lo/disable_ipv6";
  if (RunCommand("echo 1 > " + ipv6).exitCode != 0) GTEST_SKIP() << "IPv6 cannot be turned off here";
  const int port = testsupport::FreeLoopbackPort();
  const std::string origin = "http://localhost:" + Port(port);
  Serve({origin});
  const HolderCase off[] = {
      {"the user's own on 127.0.0.1, ::1 not to be had", {"127.0.0.1"}, {}, true, "", false},
  };
  ExpectHolderCases(origin, off, port);

  ASSERT_EQ(RunCommand("echo 0 > " + ipv6).exitCode, 0);
  const HolderCase on[] = {
      {"::1 free once it can be had", {"127.0.0.1"}, {}, false, "[::1]", false},
      {"another account on ::1", {"127.0.0.1"}, {"::1"}, false, "[::1]", true},
      {"the user's own on both", {"127.0.0.1", "::1"}, {}, true, "", false},
  };
  ExpectHolderCases(origin, on, port);
}

// A name that the hosts file gives an address of this machine after the
// service started is owner-checked too, from the first request after the
// file's change is seen (at most a second later). In a mount namespace of
// the test's own, where a file of the test's stands for /etc/hosts.
TEST_F(LoopbackPages, AHostsFileNameAddedAfterStartIsOwnerChecked) {
  REQUIRE_ROOT_AND_SETPRIV();
  REQUIRE_PEER(testsupport::HaveProgram("curl"), "curl");
  testsupport::TempDir dir;
  const std::string hosts = dir / "hosts";
  testsupport::WriteFile(hosts, testsupport::ReadFile("/etc/hosts"));
  HostsFileInPlace place(hosts);
  ASSERT_EQ(place.Error(), "");
  const int port = testsupport::FreeLoopbackPort();
  const std::string origin = "http://pages.sealhost-test:" + Port(port);
  Serve({origin});
  const std::string before = Fetch(origin);
  EXPECT_TRUE(Ran(before)) << "another host's page, as the service started\n" << before;

  testsupport::WriteFile(hosts, testsupport::ReadFile(hosts) + "\n127.0.0.1 pages.sealhost-test\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const HolderCase cases[] = {
      {"another account on the name's address", {}, {"127.0.0.1"}, false, "127.0.0.1", true},
      {"the user's own there", {"127.0.0.1"}, {}, true, "", false},
  };
  ExpectHolderCases(origin, cases, port);
}

// strace attached to a running process, watching the system calls that
// open sockets and send on them, until Stop.
class SystemCallWatch {
 public:
  SystemCallWatch(pid_t pid, const std::string& folder) : traced_(pid), trace_(folder + "/trace") {
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);  // its notes on attaching and detaching
      const std::string target = std::to_string(pid);
      execlp("strace", "strace", "-f", "-p", target.c_str(), "-e", "trace=socket,sendto,sendmsg", "-o",
             trace_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~SystemCallWatch() { Stop(); }
  // True once strace traces every thread of the process (up to 10 s).
  bool WaitUntilAttached() const {
    const std::string tasks = "/proc/" + std::to_string(traced_) + "/task";
    for (int i = 0; i < 200 && pid_ > 0; ++i) {
      const std::string tracers = RunCommand("grep -h '^TracerPid:' " + ShellQuote(tasks) + "/*/status").output;
      std::istringstream lines(tracers);
      bool all = !tracers.empty();
      for (std::string line; std::getline(lines, line);) {
        if (line.find("\t" + std::to_string(pid_)) == std::string::npos) all = false;
      }
      if (all) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Ends the watch; what it saw.
  std::string Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGINT);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    return testsupport::ReadFile(trace_);
  }

 private:
  pid_t traced_;
  std::string trace_;
  pid_t pid_ = -1;
};

size_t LinesWith(const std::string& text, const std::vector<std::string>& parts) {
  std::istringstream lines(text);
  size_t count = 0;
  for (std::string line; std::getline(lines, line);) {
    bool all = true;
    for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
    if (all) ++count;
  }
  return count;
}

// The owner check of an allowed loopback origin is made once a request, over
// the netlink socket the service keeps: ten requests open no socket of
// their own and send one query per loopback address of the origin's host,
// besides the one query of the accept-time check of each connection's peer.
TEST_F(LoopbackPages, RequestsOpenNoNetlinkSocketAndAskOncePerAddress) {
  REQUIRE_PEER(testsupport::HaveProgram("strace"), "strace");
  REQUIRE_PEER(testsupport::HaveProgram("curl"), "curl");
  OwnListener page("127.0.0.1");
  ASSERT_NE(page.port, 0);
  OwnListener pageV6("::1", page.port);  // "localhost" names both
  const std::string numeric = "http://127.0.0.1:" + Port(page.port);
  const std::string named = "http://localhost:" + Port(page.port);
  Serve({numeric, named});
  const size_t namedAddresses = LocalNames::OfThisMachine().LocalAddressesOf("localhost").size();
  for (const auto& [origin, addresses] : {std::pair<std::string, size_t>{numeric, 1},
                                          std::pair<std::string, size_t>{named, namedAddresses}}) {
    testsupport::TempDir folder;
    SystemCallWatch watch(service_->pid(), folder.path());
    ASSERT_TRUE(watch.WaitUntilAttached());
    for (int i = 0; i < 10; ++i) {
      const std::string answer = Fetch(origin);
      EXPECT_TRUE(Ran(answer)) << origin << "\n" << answer;
    }
    const std::string trace = watch.Stop();
    EXPECT_EQ(LinesWith(trace, {"socket(AF_NETLINK"}), 0u) << trace;
    EXPECT_EQ(LinesWith(trace, {"send", "SOCK_DIAG_BY_FAMILY"}), 10 * (1 + addresses)) << origin << "\n" << trace;
  }
}

}  // namespace
