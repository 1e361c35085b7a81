// This machine's names followed as they change: the kernel's address
// notifications read from datagrams of every shape (well formed, from
// another sender, cut short, with lengths that lie), and the follower's
// once-a-second look at the hosts file, the machine's name and (without
// notifications) the interfaces, on a clock and sources of the test's own;
// the allowed origins' endpoints worked out again after each change.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "service/address_notices.h"
#include "service/followed_names.h"
#include "service/followed_origins.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

void Put(Bytes& bytes, const void* data, size_t size) {
  const auto* from = static_cast<const unsigned char*>(data);
  bytes.insert(bytes.end(), from, from + size);
}

void Pad(Bytes& bytes) { bytes.resize(NLMSG_ALIGN(bytes.size()), 0); }

// One address message: a netlink header of `type`, an ifaddrmsg of
// `family`, and one attribute `attribute` of `addressSize` bytes.
Bytes AddressMessage(uint16_t type, uint8_t family, uint16_t attribute, size_t addressSize) {
  Bytes message;
  nlmsghdr header{};
  header.nlmsg_type = type;
  Put(message, &header, sizeof header);
  ifaddrmsg address{};
  address.ifa_family = family;
  address.ifa_prefixlen = family == AF_INET ? 24 : 64;
  address.ifa_index = 2;
  Put(message, &address, sizeof address);
  Pad(message);
  rtattr rta{};
  rta.rta_type = attribute;
  rta.rta_len = static_cast<unsigned short>(RTA_LENGTH(addressSize));
  Put(message, &rta, sizeof rta);
  message.resize(message.size() + addressSize, 0x42);
  const uint32_t length = static_cast<uint32_t>(message.size());
  std::memcpy(message.data(), &length, sizeof length);  // nlmsg_len
  return message;
}

Bytes Joined(const std::vector<Bytes>& messages) {
  Bytes datagram;
  for (const Bytes& message : messages) {
    Pad(datagram);
    datagram.insert(datagram.end(), message.begin(), message.end());
  }
  return datagram;
}

// `message` with its nlmsg_len set to `length`.
Bytes WithLength(Bytes message, uint32_t length) {
  std::memcpy(message.data(), &length, sizeof length);
  return message;
}

// `message` with a label attribute of three bytes at its end, unpadded.
Bytes WithUnpaddedLabel(Bytes message) {
  rtattr rta{};
  rta.rta_type = IFA_LABEL;
  rta.rta_len = static_cast<unsigned short>(RTA_LENGTH(3));
  Put(message, &rta, sizeof rta);
  Put(message, "lan", 3);
  return WithLength(message, static_cast<uint32_t>(message.size()));
}

Bytes Cut(Bytes message, size_t size) {
  message.resize(size);
  return message;
}

TEST(AddressNotices, OnlyWholeAddressMessagesOfTheKernelCount) {
  const Bytes v4Added = AddressMessage(RTM_NEWADDR, AF_INET, IFA_LOCAL, 4);
  const Bytes v6Left = AddressMessage(RTM_DELADDR, AF_INET6, IFA_ADDRESS, 16);
  const size_t attributeAt = NLMSG_ALIGN(sizeof(nlmsghdr)) + NLMSG_ALIGN(sizeof(ifaddrmsg));
  Bytes attributeTooLong = v4Added;
  const unsigned short longer = static_cast<unsigned short>(RTA_LENGTH(4) + 8);
  std::memcpy(attributeTooLong.data() + attributeAt, &longer, sizeof longer);
  Bytes attributeTooShort = v4Added;
  const unsigned short shorter = 2;
  std::memcpy(attributeTooShort.data() + attributeAt, &shorter, sizeof shorter);
  struct Case {
    const char* what;
    Bytes datagram;
    uint32_t sender;
    size_t changes;
    bool malformed;
  };
  const Case cases[] = {
      {"an IPv4 address came", v4Added, 0, 1, false},
      {"an IPv6 address left", v6Left, 0, 1, false},
      {"two in one datagram", Joined({v4Added, v6Left}), 0, 2, false},
      {"the last without its padding", Joined({v6Left, WithUnpaddedLabel(v4Added)}), 0, 2, false},
      {"one without its padding before another", Joined({WithUnpaddedLabel(v4Added), v6Left}), 0, 2, false},
      {"sent by another process", v4Added, 4242, 0, false},
      {"empty", {}, 0, 0, false},
      {"shorter than a header", Cut(v4Added, 10), 0, 0, true},
      {"a length past the datagram", WithLength(v4Added, static_cast<uint32_t>(v4Added.size() + 4)), 0, 0, true},
      {"a length shorter than a header", WithLength(v4Added, 8), 0, 0, true},
      {"a length of zero", WithLength(v4Added, 0), 0, 0, true},
      {"the address part cut", WithLength(Cut(v4Added, sizeof(nlmsghdr) + 4), sizeof(nlmsghdr) + 4), 0, 0, true},
      {"an attribute past the message", attributeTooLong, 0, 0, true},
      {"an attribute shorter than its header", attributeTooShort, 0, 0, true},
      {"the message cut inside its attribute", WithLength(Cut(v4Added, v4Added.size() - 2),
                                                         static_cast<uint32_t>(v4Added.size() - 2)), 0, 0, true},
      {"a bad one stops the reading", Joined({v4Added, WithLength(v6Left, 4), v4Added}), 0, 1, true},
      {"an IPv4 address of IPv6 length", AddressMessage(RTM_NEWADDR, AF_INET, IFA_LOCAL, 16), 0, 0, false},
      {"no address attribute", AddressMessage(RTM_NEWADDR, AF_INET, IFA_LABEL, 4), 0, 0, false},
      {"another family", AddressMessage(RTM_NEWADDR, AF_PACKET, IFA_ADDRESS, 4), 0, 0, false},
      {"not an address message", AddressMessage(RTM_NEWLINK, AF_INET, IFA_LOCAL, 4), 0, 0, false},
  };
  for (const Case& c : cases) {
    const AddressNotices notices = ReadAddressNotices(c.datagram.data(), c.datagram.size(), c.sender);
    EXPECT_EQ(notices.changes, c.changes) << c.what;
    EXPECT_EQ(notices.malformed, c.malformed) << c.what;
  }
}

sockaddr_storage Address(const char* text) {
  sockaddr_storage storage{};
  auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
  v4.sin_family = AF_INET;
  inet_pton(AF_INET, text, &v4.sin_addr);
  return storage;
}

// A follower of a hosts file, a machine name and interfaces that the test
// changes, on a clock that the test moves; no notifications, so the
// interfaces are looked at with the once-a-second check.
struct FollowedFixture {
  FollowedFixture() {
    testsupport::WriteFile(hosts, "127.0.0.1 localhost\n192.0.2.77 lan-page\n");
    FollowedNames::Sources sources;
    sources.hostsPath = hosts;
    sources.machineName = [this] { return name; };
    sources.interfaces = [this] { return interfaces; };
    sources.clock = [this] { return now; };
    sources.notifications = false;
    followed = std::make_unique<FollowedNames>(sources);
  }
  size_t Count(const std::string& host) { return followed->Now()->names.LocalAddressesOf(host).size(); }

  testsupport::TempDir dir;
  std::string hosts = dir / "hosts";
  std::string name = "workstation";
  std::vector<sockaddr_storage> interfaces{Address("127.0.0.1")};
  std::chrono::steady_clock::time_point now{};
  std::unique_ptr<FollowedNames> followed;
};

TEST(FollowedNames, HostsFileNameAndInterfacesAreLookedAtAgainAtMostOnceASecond) {
  FollowedFixture f;
  const auto first = f.followed->Now();
  EXPECT_EQ(f.Count("lan-page"), 0u);  // 192.0.2.77 is on no interface
  EXPECT_EQ(f.Count("new-page"), 0u);

  testsupport::WriteFile(f.hosts, "127.0.0.1 localhost\n192.0.2.77 lan-page\n127.0.0.5 new-page\n");
  f.interfaces.push_back(Address("192.0.2.77"));
  f.name = "laptop";
  f.now += std::chrono::milliseconds(999);
  EXPECT_EQ(f.followed->Now().get(), first.get()) << "looked again within the second";
  EXPECT_EQ(f.Count("new-page"), 0u);

  f.now += std::chrono::milliseconds(1);
  const auto second = f.followed->Now();
  EXPECT_GT(second->generation, first->generation);
  EXPECT_EQ(f.Count("new-page"), 1u);
  EXPECT_EQ(f.Count("lan-page"), 1u);  // its address came to an interface
  EXPECT_EQ(f.Count("laptop"), 1u);    // the machine's new name: its interface address
  EXPECT_EQ(f.Count("workstation"), 0u);

  f.now += std::chrono::seconds(5);
  EXPECT_EQ(f.followed->Now().get(), second.get()) << "nothing changed: the same names";

  f.interfaces.pop_back();  // the address left
  f.now += std::chrono::seconds(1);
  EXPECT_EQ(f.Count("lan-page"), 0u);

  std::remove(f.hosts.c_str());  // a missing file has no names
  f.now += std::chrono::seconds(1);
  EXPECT_EQ(f.Count("new-page"), 0u);
}

TEST(FollowedOrigins, AnOriginsEndpointsAreWorkedOutAgainAfterTheNamesChange) {
  FollowedFixture f;
  FollowedOrigins origins(*f.followed);
  const std::string origin = "http://lan-page:8000";
  const auto before = origins.EndpointsOf(origin);
  EXPECT_FALSE(before->loopback);
  EXPECT_EQ(origins.EndpointsOf(origin).get(), before.get()) << "kept while nothing changes";

  f.interfaces.push_back(Address("192.0.2.77"));
  f.now += std::chrono::seconds(1);
  const auto after = origins.EndpointsOf(origin);
  EXPECT_TRUE(after->loopback);
  ASSERT_EQ(after->addresses.size(), 1u);
  EXPECT_EQ(EndpointText(after->addresses[0].address), "192.0.2.77:8000");
  EXPECT_FALSE(after->addresses[0].takeable);  // not really on an interface here
  EXPECT_FALSE(before->loopback) << "a set once handed out never changes";
}

// This machine's follower keeps its netlink socket from the start: the
// notifications are followed wherever the kernel allows it.
TEST(FollowedNames, ThisMachinesFollowerHearsTheKernel) {
  EXPECT_TRUE(FollowedNames::OfThisMachine().FollowsNotifications());
}

}  // namespace
