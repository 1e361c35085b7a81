// Which addresses of this machine a page origin's host names, from local
// sources alone: a hosts file of every shape the format allows, localhost
// names, the machine's own name with and without an entry, IP literals, a
// trailing dot, the interfaces' addresses, and the bounds on a host's
// addresses and on the file; and this machine's own hosts file against the
// system resolver (getent, the files source).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "service/local_names.h"
#include "test_support.h"

namespace {

using testsupport::RunCommand;
using testsupport::ShellQuote;

// The addresses as text ("127.0.0.1", "::1"), in their order.
std::vector<std::string> Texts(const std::vector<sockaddr_storage>& addresses) {
  std::vector<std::string> texts;
  for (const sockaddr_storage& address : addresses) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    } else {
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
    }
    texts.push_back(text);
  }
  return texts;
}

using Addresses = std::vector<std::string>;

TEST(LocalNames, HostsFileLocalhostAndTheMachinesNameStandForTheirLoopbackAddresses) {
  testsupport::TempDir dir;
  const std::string hosts = dir / "hosts";
  testsupport::WriteFile(hosts,
                         "# 127.0.0.9 commented\n"
                         "127.0.0.1\tlocalhost\n"
                         "127.0.1.1   Devbox.example devbox   # the machine\n"
                         "::1 localhost ip6-localhost ip6-loopback\n"
                         "10.0.0.5 devbox lan-only\n"
                         "::ffff:127.0.0.7 mapped\n"
                         "127.0.0.8 tabbed.\r\n"
                         "fe80::1%lo linklocal\n"
                         "0x7f.1 hexadecimal\n"
                         "no-address-here\n"
                         "127.0.0.10\n"
                         "   127.0.0.11 indented");  // no line end at the end
  const LocalNames names = LocalNames::Read(hosts, "Workstation");
  const struct {
    std::string host;
    Addresses addresses;
  } cases[] = {
      {"localhost", {"127.0.0.1", "::1"}},
      {"LOCALHOST.", {"127.0.0.1", "::1"}},
      {"app.localhost", {"127.0.0.1", "::1"}},
      {"app.localhost.", {"127.0.0.1", "::1"}},
      {"devbox", {"127.0.1.1"}},  // 10.0.0.5 is no address of this machine
      {"devbox.", {"127.0.1.1"}},
      {"DEVBOX.EXAMPLE", {"127.0.1.1"}},
      {"ip6-localhost", {"::1"}},
      {"mapped", {"127.0.0.7"}},
      {"tabbed", {"127.0.0.8"}},
      {"indented", {"127.0.0.11"}},
      {"workstation", {"127.0.0.2", "::1"}},  // not in the file: as nss-myhostname
      {"Workstation.", {"127.0.0.2", "::1"}},
      {"127.0.0.1", {"127.0.0.1"}},
      {"127.0.0.1.", {"127.0.0.1"}},
      {"127.255.0.3", {"127.255.0.3"}},
      {"[::1]", {"::1"}},
      {"[::ffff:127.0.0.1]", {"127.0.0.1"}},
      // no address of this machine here
      {"lan-only", {}},
      {"linklocal", {}},
      {"hexadecimal", {}},
      {"commented", {}},
      {"localhost.evil.test", {}},
      {"devbox.evil.test", {}},
      {"10.0.0.5", {}},
      {"[::2]", {}},
      {"::1", {}},  // an IPv6 address is a host only in brackets
      {"[127.0.0.1]", {}},
      {"", {}},
      {".", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Texts(names.LocalAddressesOf(c.host)), c.addresses) << c.host;

  // The machine's own name as the file gives it, and no name at all.
  EXPECT_EQ(Texts(LocalNames::Read(hosts, "devbox").LocalAddressesOf("devbox")), Addresses{"127.0.1.1"});
  EXPECT_EQ(Texts(LocalNames::Read(hosts, "").LocalAddressesOf("workstation")), Addresses{});
  // No file: the names that need none.
  const LocalNames bare = LocalNames::Read(dir / "missing", "workstation");
  EXPECT_EQ(Texts(bare.LocalAddressesOf("localhost")), (Addresses{"127.0.0.1", "::1"}));
  EXPECT_EQ(Texts(bare.LocalAddressesOf("workstation")), (Addresses{"127.0.0.2", "::1"}));
  EXPECT_EQ(Texts(bare.LocalAddressesOf("devbox")), Addresses{});
}

// The addresses of the machine's interfaces are its own too: as IP
// literals, in the hosts file, and as its own name when the file does not
// name it (as nss-myhostname gives it: every interface address but the
// loopback ones). The unspecified addresses stand for the loopback ones a
// connection to them lands on.
TEST(LocalNames, TheInterfacesAddressesAreTheMachinesOwn) {
  testsupport::TempDir dir;
  const std::string hosts = dir / "hosts";
  testsupport::WriteFile(hosts,
                         "127.0.0.1 localhost\n"
                         "192.0.2.2 lan\n"
                         "192.0.2.9 elsewhere\n"
                         "fd00::2 lan6\n"
                         "0.0.0.0 blocked\n");
  const auto address = [](const char* text, unsigned scope = 0) {
    sockaddr_storage storage{};
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    if (inet_pton(AF_INET, text, &v4.sin_addr) == 1) {
      v4.sin_family = AF_INET;
    } else if (inet_pton(AF_INET6, text, &v6.sin6_addr) == 1) {
      v6.sin6_family = AF_INET6;
      v6.sin6_scope_id = scope;
    }
    return storage;
  };
  const std::vector<sockaddr_storage> interfaces = {address("127.0.0.1"), address("192.0.2.2"), address("::1"),
                                                    address("fd00::2"), address("fe80::1", 2)};
  const LocalNames names = LocalNames::Read(hosts, "workstation", interfaces);
  const struct {
    std::string host;
    Addresses addresses;
  } cases[] = {
      {"192.0.2.2", {"192.0.2.2"}},
      {"[fd00::2]", {"fd00::2"}},
      {"[FD00::2]", {"fd00::2"}},
      {"[::ffff:192.0.2.2]", {"192.0.2.2"}},
      {"[fe80::1]", {"fe80::1"}},
      {"0.0.0.0", {"127.0.0.1"}},
      {"[::]", {"::1"}},
      {"[::ffff:0.0.0.0]", {"127.0.0.1"}},
      {"lan", {"192.0.2.2"}},
      {"lan6", {"fd00::2"}},
      {"blocked", {"127.0.0.1"}},
      {"workstation", {"192.0.2.2", "fd00::2", "fe80::1"}},
      {"localhost", {"127.0.0.1", "::1"}},
      // not this machine's
      {"192.0.2.9", {}},
      {"elsewhere", {}},
      {"[fd00::3]", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Texts(names.LocalAddressesOf(c.host)), c.addresses) << c.host;
  // A link-local address keeps the scope of its interface.
  const std::vector<sockaddr_storage> linkLocal = names.LocalAddressesOf("[fe80::1]");
  ASSERT_EQ(linkLocal.size(), 1u);
  EXPECT_EQ(reinterpret_cast<const sockaddr_in6&>(linkLocal[0]).sin6_scope_id, 2u);
  // Only loopback interfaces: the machine's name is nss-myhostname's loopback pair.
  const LocalNames loopbackOnly = LocalNames::Read(hosts, "workstation", {address("127.0.0.1"), address("::1")});
  EXPECT_EQ(Texts(loopbackOnly.LocalAddressesOf("workstation")), (Addresses{"127.0.0.2", "::1"}));
  EXPECT_EQ(Texts(loopbackOnly.LocalAddressesOf("lan")), Addresses{});
}

// A host has at most kMaxLocalAddresses addresses, however many lines
// name it, and the file is read up to kMaxHostsFileBytes, never a line cut
// in two.
TEST(LocalNames, AHostsAddressesAndTheFileAreBounded) {
  testsupport::TempDir dir;
  std::string text;
  for (size_t i = 1; i <= kMaxLocalAddresses + 12; ++i) text += "127.0.0." + std::to_string(i) + " many\n";
  // The bound falls inside the last line, after "127.0.0.51 beyon".
  const std::string last = "127.0.0.50 lastname\n";
  const size_t straddleAt = kMaxHostsFileBytes - 16;
  while (text.size() < straddleAt - last.size()) {
    const size_t line = std::min<size_t>(straddleAt - last.size() - text.size(), 100);
    text += line == 1 ? std::string("\n") : "#" + std::string(line - 2, 'x') + "\n";
  }
  text += last;
  ASSERT_EQ(text.size(), straddleAt);
  text += "127.0.0.51 beyondname\n";
  testsupport::WriteFile(dir / "hosts", text);
  const LocalNames names = LocalNames::Read(dir / "hosts", "");
  bool cut = false;
  const Addresses addresses = Texts(names.LocalAddressesOf("many", &cut));
  ASSERT_EQ(addresses.size(), kMaxLocalAddresses);
  EXPECT_TRUE(cut);
  EXPECT_EQ(addresses.front(), "127.0.0.1");
  EXPECT_EQ(addresses.back(), "127.0.0." + std::to_string(kMaxLocalAddresses));
  EXPECT_EQ(Texts(names.LocalAddressesOf("lastname", &cut)), Addresses{"127.0.0.50"});
  EXPECT_FALSE(cut);
  EXPECT_EQ(Texts(names.LocalAddressesOf("beyondname")), Addresses{});
  EXPECT_EQ(Texts(names.LocalAddressesOf("beyon")), Addresses{});  // no line cut in two
}

// The system resolver, asked for the names of this machine's hosts file
// (which its files source answers, without DNS), gives no loopback address
// that the local names leave out; the machine's own name among them.
TEST(LocalNames, CoverEveryLoopbackAddressTheSystemResolverGivesThisMachinesNames) {
  REQUIRE_PEER(testsupport::HaveProgram("getent"), "getent");
  const std::string listed =
      RunCommand("awk '{ sub(/#.*/, \"\"); for (i = 2; i <= NF; i++) print $i }' /etc/hosts").output;
  std::istringstream lines(listed);
  std::vector<std::string> hostNames;
  for (std::string name; std::getline(lines, name);) {
    if (!name.empty() && std::find(hostNames.begin(), hostNames.end(), name) == hostNames.end()) {
      hostNames.push_back(name);
    }
  }
  if (hostNames.empty()) GTEST_SKIP() << "this machine's hosts file names no host";
  char machine[HOST_NAME_MAX + 1] = {};
  gethostname(machine, sizeof machine - 1);
  const LocalNames names = LocalNames::OfThisMachine();
  size_t loopbackSeen = 0;
  for (const std::string& name : hostNames) {
    const Addresses ours = Texts(names.LocalAddressesOf(name));
    std::istringstream answers(RunCommand("getent ahosts " + ShellQuote(name)).output);
    for (std::string line; std::getline(answers, line);) {
      std::string address = line.substr(0, line.find_first_of(" \t"));
      in_addr v4{};
      in6_addr v6{};
      bool loopback = false;
      if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        loopback = (ntohl(v4.s_addr) >> 24) == 127;
      } else if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        loopback = IN6_IS_ADDR_LOOPBACK(&v6);
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
          std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
          loopback = (ntohl(v4.s_addr) >> 24) == 127;
          char text[INET_ADDRSTRLEN] = {};
          address = inet_ntop(AF_INET, &v4, text, sizeof text);
        }
      }
      if (!loopback) continue;
      ++loopbackSeen;
      EXPECT_NE(std::find(ours.begin(), ours.end(), address), ours.end())
          << name << " " << address << (name == machine ? " (this machine's name)" : "");
    }
  }
  EXPECT_GT(loopbackSeen, 0u) << listed;
}

}  // namespace
