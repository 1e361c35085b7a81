// The go-on check of a connection on real loopback TCP sockets: a client
// that sends more bytes is still there, one that has closed (after bytes
// or none) or reset its connection has left; the stop flag is seen on every
// call, the socket only once per look interval.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>

#include "service/client_watch.h"

namespace {

using Why = corvane::RequestAbandoned::Why;

// A connected loopback TCP pair: the service's end and the client's.
struct Connection {
  Connection() {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener, 1), 0);
    EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    client = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    service = accept(listener, nullptr, nullptr);
    close(listener);
  }
  ~Connection() {
    if (client >= 0) close(client);
    close(service);
  }
  void CloseClient() {
    close(client);
    client = -1;
  }
  int service = -1;
  int client = -1;
};

// What the watch says: "go on" when it throws nothing.
std::string Verdict(corvane::GoOnCheck& watch) {
  try {
    watch.BetweenSteps();
    return "go on";
  } catch (const corvane::RequestAbandoned& abandoned) {
    return abandoned.why() == Why::kClientLeft ? "client left" : "stopping";
  }
}

TEST(ClientWatch, TellsAClientThatLeftFromOneThatSendsMore) {
  const struct {
    const char* name;
    void (*client)(Connection&);
    const char* verdict;
  } cases[] = {
      {"silent", [](Connection&) {}, "go on"},
      {"more bytes", [](Connection& c) { ASSERT_EQ(write(c.client, "GET / HTTP/1.1\r\n", 16), 16); }, "go on"},
      {"closed", [](Connection& c) { c.CloseClient(); }, "client left"},
      {"bytes, then closed",
       [](Connection& c) {
         ASSERT_EQ(write(c.client, "more", 4), 4);
         c.CloseClient();
       },
       "client left"},
      {"reset",
       [](Connection& c) {
         const linger abort{1, 0};
         ASSERT_EQ(setsockopt(c.client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
         c.CloseClient();
       },
       "client left"},
  };
  for (const auto& one : cases) {
    Connection connection;
    one.client(connection);
    usleep(50000);  // the bytes or the close reach the service's end
    ClientWatch watch(connection.service, nullptr, std::chrono::milliseconds(0));
    EXPECT_EQ(Verdict(watch), one.verdict) << one.name;
  }
}

TEST(ClientWatch, SeesTheStopAtOnceAndTheSocketOnlyWhenALookIsDue) {
  Connection connection;
  connection.CloseClient();
  usleep(50000);
  std::atomic<bool> stop{false};
  ClientWatch later(connection.service, &stop, std::chrono::hours(1));
  EXPECT_EQ(Verdict(later), "go on");  // its first look is an hour away
  ClientWatch now(connection.service, &stop, std::chrono::milliseconds(0));
  EXPECT_EQ(Verdict(now), "client left");
  stop = true;
  EXPECT_EQ(Verdict(later), "stopping");
}

}  // namespace
