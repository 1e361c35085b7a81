// Connection floods against a running sealhost: connections that end before
// a request is read (another account's, which the service closes before the
// handshake; the user's own that connect and close, or fail the handshake)
// leave the log as it was but for a few lines a second. Without that bound a
// flood writes a line per connection, rotates the log ring and in the end
// overwrites every older file, the start line included. Each flood here
// would fill more than one log file at a line per connection.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "sealhost_fixture.h"
#include "test_support.h"

namespace {

constexpr uid_t kSpareUid = 65534;
constexpr int kConnections = 16000;
// The client waits for the service every this many connections, so that
// the listener's queue never overflows (and no connect waits out a SYN
// retry).
constexpr int kBatch = 64;

int ConnectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// Reads until the service closes the connection.
void AwaitClose(int fd) {
  char sink[256];
  while (read(fd, sink, sizeof sink) > 0) {
  }
  close(fd);
}

// Another account's flood: each batch of connections stays open until the
// service has closed every one of them, so the service sees the account of
// each.
bool ForeignBatches(int port) {
  std::vector<int> open;
  for (int i = 0; i < kConnections; ++i) {
    const int fd = ConnectTo(port);
    if (fd < 0) return false;
    open.push_back(fd);
    if (open.size() == kBatch || i + 1 == kConnections) {
      for (const int each : open) AwaitClose(each);
      open.clear();
    }
  }
  return true;
}

// The user's own flood: connect and close at once; the last connection of
// each batch sends bytes that are no TLS and waits for the service to give up
// on it, after the ones before.
bool OwnConnectAndClose(int port) {
  for (int i = 0; i < kConnections; ++i) {
    const int fd = ConnectTo(port);
    if (fd < 0) return false;
    if ((i + 1) % kBatch == 0) {
      if (write(fd, "no handshake\r\n", 14) != 14) return false;
      AwaitClose(fd);
    } else {
      close(fd);
    }
  }
  return true;
}

// Runs the flood in a child process, as `uid` when given.
bool Flood(int port, std::optional<uid_t> uid) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (uid && (setgroups(0, nullptr) != 0 || setresgid(*uid, *uid, *uid) != 0 || setresuid(*uid, *uid, *uid) != 0)) {
      _exit(2);
    }
    _exit((uid ? ForeignBatches(port) : OwnConnectAndClose(port)) ? 0 : 3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The log's lines up to its start line (with debug lines on, the program
// folder's line stands before it); empty when the start line is not among the
// first two.
std::string OpeningLines(const std::string& text) {
  size_t end = 0;
  for (int line = 0; line < 2; ++line) {
    const size_t next = text.find("\r\n", end);
    if (next == std::string::npos) return "";
    if (text.substr(end, next - end).find("PellaryQDX start...") != std::string::npos) return text.substr(0, next);
    end = next + 2;
  }
  return "";
}

// The connections the log accounts for: one per connection logged whole
// (closed before the handshake, or, with debug lines, its start), plus the
// counts of the summary lines.
long long ConnectionsAccountedFor(const std::string& log) {
  long long total = 0;
  const std::regex whole("connection of (another|an unknown) user closed|thread_main_process 'start'");
  total += std::distance(std::sregex_iterator(log.begin(), log.end(), whole), std::sregex_iterator());
  const std::regex summary("closed ([0-9]+) more connections");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), summary); it != std::sregex_iterator(); ++it) {
    total += std::stoll((*it)[1]);
  }
  return total;
}

struct FloodCase {
  const char* name;
  bool anotherAccount;
  bool debugLog;
};

void PrintTo(const FloodCase& flood, std::ostream* out) { *out << flood.name; }

class ConnectionFlood : public testing::TestWithParam<FloodCase> {};

TEST_P(ConnectionFlood, KeepsTheLogRingAndItsStartLine) {
  const FloodCase& flood = GetParam();
  if (flood.anotherAccount && geteuid() != 0) GTEST_SKIP() << "acting as another account needs root";
  testsupport::ScopedHome home;
  testsupport::SealhostProcess::Options options;
  options.debugLog = flood.debugLog;
  testsupport::SealhostProcess service(options);
  ASSERT_TRUE(service.Start()) << service.Error();
  const std::string before = service.LogText();
  ASSERT_FALSE(OpeningLines(before).empty()) << before;

  ASSERT_TRUE(Flood(service.port(), flood.anotherAccount ? std::optional<uid_t>(kSpareUid) : std::nullopt));
  // Still served afterwards.
  const auto answer = testsupport::RunCommand("curl -q -sk --max-time 10 " +
                                              testsupport::ShellQuote(service.BaseUrl() + "/PortRight"));
  EXPECT_EQ(answer.output, "[{\"errorCode\":\"0\"}]");
  service.Stop();

  const std::string log = service.LogText();
  EXPECT_EQ(OpeningLines(log), OpeningLines(before));
  // At a line per connection the flood fills more than a log file; bounded,
  // it adds a few lines a second.
  EXPECT_LT(log.size(), 256u * 1024) << "the flood rotated the log";
  // Nothing lost: every connection that has lines is logged whole or in a
  // count (beside the fixture's look at the port and the request after the
  // flood). Without debug lines the user's own connections that are still
  // there when the service looks at them have none.
  const long long accounted = ConnectionsAccountedFor(log);
  EXPECT_LE(accounted, kConnections + 2);
  if (flood.anotherAccount || flood.debugLog) {
    EXPECT_GE(accounted, kConnections);
  } else {
    EXPECT_GT(accounted, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ConnectionFlood,
                         testing::Values(FloodCase{"AnotherAccount", true, false},
                                         FloodCase{"OwnConnectAndClose", false, false},
                                         FloodCase{"OwnConnectAndCloseDebugLog", false, true}),
                         [](const testing::TestParamInfo<FloodCase>& each) { return std::string(each.param.name); });

}  // namespace
