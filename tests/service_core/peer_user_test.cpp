// The user at the other end of a loopback connection: both ways of telling
// it (socket diagnostics and /proc/net/tcp) name the connecting process's
// uid, ours or another account's, and a running sealhost answers only its
// own user: another account's client (a curl dropped to a spare uid with
// setpriv, which needs root) gets no answer and runs nothing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "sealhost_fixture.h"
#include "service/peer_user.h"
#include "test_support.h"

namespace {

using testsupport::RunCommand;
using testsupport::ShellQuote;

constexpr uid_t kSpareUid = 65534;

// A listening loopback socket on a free port.
struct Listener {
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd, 4);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~Listener() { close(fd); }
  int fd = -1;
  int port = 0;
};

int ConnectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

struct Told {
  std::optional<uid_t> diagnostics, procTables, either;
};

Told TellPeer(int accepted) {
  PeerUserLookup lookup;
  sockaddr_in local{}, peer{};
  EXPECT_TRUE(PeerUserLookup::Addresses(accepted, local, peer));
  return {lookup.FromSocketDiagnostics(local, peer), PeerUserLookup::FromProcTables(local, peer),
          lookup.PeerUid(local, peer)};
}

void ExpectAll(const Told& told, uid_t uid) {
  EXPECT_EQ(told.diagnostics, uid);
  EXPECT_EQ(told.procTables, uid);
  EXPECT_EQ(told.either, uid);
}

TEST(PeerUser, OurOwnConnectionIsOurs) {
  Listener listener;
  const int client = ConnectTo(listener.port);
  ASSERT_GE(client, 0);
  const int accepted = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);
  ExpectAll(TellPeer(accepted), geteuid());
  // Once the client has let its socket go, nobody can be told.
  close(client);
  const Told gone = TellPeer(accepted);
  EXPECT_EQ(gone.either, std::nullopt);
  close(accepted);
}

TEST(PeerUser, AnotherAccountsConnectionIsTheirs) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another account needs root";
  Listener listener;
  int hold[2];
  ASSERT_EQ(pipe(hold), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(hold[1]);
    if (setresgid(kSpareUid, kSpareUid, kSpareUid) != 0 || setresuid(kSpareUid, kSpareUid, kSpareUid) != 0) _exit(2);
    const int fd = ConnectTo(listener.port);
    char byte;
    (void)!read(hold[0], &byte, 1);  // keeps the socket until the parent is done
    _exit(fd >= 0 ? 0 : 3);
  }
  close(hold[0]);
  const int accepted = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);
  ExpectAll(TellPeer(accepted), kSpareUid);
  close(hold[1]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(accepted);
}

TEST(PeerUser, TheServiceAnswersOnlyItsOwnUser) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another account needs root (setpriv)";
  REQUIRE_PEER(testsupport::HaveProgram("setpriv") && testsupport::HaveProgram("curl"), "setpriv, curl");
  testsupport::ScopedHome home;
  testsupport::SealhostProcess service;
  ASSERT_TRUE(service.Start()) << service.Error();
  const std::string spare = std::to_string(kSpareUid);
  const std::string asSpare = "setpriv --reuid=" + spare + " --regid=" + spare + " --clear-groups ";
  const std::string curl = "curl -q -sk --max-time 10 ";
  const std::string encode = curl + "--data PlainText=abc " + ShellQuote(service.BaseUrl() + "/PelBase64Encode");
  const std::string right = curl + ShellQuote(service.BaseUrl() + "/PortRight");

  EXPECT_EQ(RunCommand(right).output, "[{\"errorCode\":\"0\"}]");
  for (const std::string& command : {right, encode}) {
    const auto other = RunCommand(asSpare + command);
    EXPECT_NE(other.exitCode, 0) << command;
    EXPECT_EQ(other.output, "") << command;
  }
  const std::string log = service.LogText();
  EXPECT_NE(log.find("connection of another user closed"), std::string::npos) << log;
  EXPECT_EQ(log.find("PelBase64Encode"), std::string::npos) << log;
  // Still served afterwards.
  EXPECT_EQ(RunCommand(right).output, "[{\"errorCode\":\"0\"}]");
}

}  // namespace
