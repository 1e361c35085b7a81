#include "service/address_notices.h"

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>

namespace {

// Whether the address message of `length` bytes at `message` (its netlink
// header included) names an IPv4 or IPv6 address whole; false when it is
// malformed or of another family.
bool NamesAnAddress(const unsigned char* message, size_t length, bool& malformed) {
  const size_t headerSize = NLMSG_ALIGN(sizeof(nlmsghdr));
  if (length < headerSize + sizeof(ifaddrmsg)) {
    malformed = true;
    return false;
  }
  ifaddrmsg address;
  std::memcpy(&address, message + headerSize, sizeof address);
  if (address.ifa_family != AF_INET && address.ifa_family != AF_INET6) return false;
  const size_t wanted = address.ifa_family == AF_INET ? 4 : 16;
  size_t offset = headerSize + NLMSG_ALIGN(sizeof(ifaddrmsg));
  bool found = false;
  while (offset < length) {
    rtattr attribute;
    if (length - offset < sizeof attribute) {
      malformed = true;
      return false;
    }
    std::memcpy(&attribute, message + offset, sizeof attribute);
    if (attribute.rta_len < sizeof attribute || attribute.rta_len > length - offset) {
      malformed = true;
      return false;
    }
    if ((attribute.rta_type == IFA_LOCAL || attribute.rta_type == IFA_ADDRESS) &&
        attribute.rta_len - RTA_LENGTH(0) == wanted) {
      found = true;
    }
    offset += RTA_ALIGN(attribute.rta_len);
  }
  return found;
}

}  // namespace

AddressNotices ReadAddressNotices(const void* datagram, size_t size, uint32_t senderPortId) {
  AddressNotices notices;
  if (senderPortId != 0 || !datagram) return notices;
  const auto* bytes = static_cast<const unsigned char*>(datagram);
  size_t offset = 0;
  while (offset < size) {
    nlmsghdr header;
    if (size - offset < sizeof header) {
      notices.malformed = true;
      break;
    }
    std::memcpy(&header, bytes + offset, sizeof header);
    if (header.nlmsg_len < sizeof header || header.nlmsg_len > size - offset) {
      notices.malformed = true;
      break;
    }
    if (header.nlmsg_type == RTM_NEWADDR || header.nlmsg_type == RTM_DELADDR) {
      if (NamesAnAddress(bytes + offset, header.nlmsg_len, notices.malformed)) ++notices.changes;
    }
    // The last message may end without its padding.
    const size_t next = NLMSG_ALIGN(header.nlmsg_len);
    if (next >= size - offset) break;
    offset += next;
  }
  return notices;
}
