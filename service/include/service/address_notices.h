// What one datagram of the kernel's address notifications (NETLINK_ROUTE,
// groups RTMGRP_IPV4_IFADDR and RTMGRP_IPV6_IFADDR) says: how many of its
// messages tell that an IPv4 or IPv6 address came to an interface
// (RTM_NEWADDR, also sent when an address's flags change) or left one
// (RTM_DELADDR). Only the kernel's own datagrams count: one whose sender's
// port id is not 0 (another process may send to the socket) tells nothing.
// Every length is checked against the datagram: the messages are read
// while each one's length fits what is left, and reading stops at the first
// that does not (the rest counts as malformed). An address message counts
// only with a whole ifaddrmsg of family AF_INET or AF_INET6 and an address
// attribute (IFA_LOCAL or IFA_ADDRESS) of that family's length, its
// attributes all within the message.
#pragma once

#include <cstddef>
#include <cstdint>

struct AddressNotices {
  size_t changes = 0;      // messages telling that an address came or left
  bool malformed = false;  // a message (or what was left) that could not be read
};

AddressNotices ReadAddressNotices(const void* datagram, size_t size, uint32_t senderPortId);
