#include "service/peer_user.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// /proc/net/tcp writes an address as the hex of its 32-bit words as they lie
// in memory, read as host integers, and a port as the hex of its number.
std::string ProcAddress(const sockaddr_in& address, bool mapped) {
  char text[48];
  const std::uint32_t word = address.sin_addr.s_addr;
  if (mapped) {
    std::uint32_t ffff = htonl(0xffffu);
    std::snprintf(text, sizeof text, "0000000000000000%08X%08X:%04X", ffff, word, ntohs(address.sin_port));
  } else {
    std::snprintf(text, sizeof text, "%08X:%04X", word, ntohs(address.sin_port));
  }
  return text;
}

// The uid of the line of `table` whose own address is `peer` and whose remote
// address is `local`, when its socket still has an inode.
std::optional<uid_t> FromProcTable(const char* table, const sockaddr_in& local, const sockaddr_in& peer, bool mapped) {
  FILE* file = std::fopen(table, "re");
  if (!file) return std::nullopt;
  const std::string wantedOwn = ProcAddress(peer, mapped);
  const std::string wantedRemote = ProcAddress(local, mapped);
  std::optional<uid_t> found;
  char line[512];
  while (!found && std::fgets(line, sizeof line, file)) {
    char own[64], remote[64];
    unsigned state = 0;
    unsigned long uid = 0, inode = 0;
    // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
    if (std::sscanf(line, " %*s %63s %63s %x %*s %*s %*s %lu %*s %lu", own, remote, &state, &uid, &inode) != 5) continue;
    if (wantedOwn == own && wantedRemote == remote && inode != 0) found = static_cast<uid_t>(uid);
  }
  std::fclose(file);
  return found;
}

}  // namespace

bool PeerUserLookup::Addresses(int connection, sockaddr_in& local, sockaddr_in& peer) {
  socklen_t localLength = sizeof local, peerLength = sizeof peer;
  return getsockname(connection, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
         getpeername(connection, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 &&
         local.sin_family == AF_INET && peer.sin_family == AF_INET;
}

PeerUserLookup::PeerUserLookup() {
  netlink_ = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (netlink_ < 0) return;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (connect(netlink_, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) != 0) {
    close(netlink_);
    netlink_ = -1;
  }
}

PeerUserLookup::~PeerUserLookup() {
  if (netlink_ >= 0) close(netlink_);
}

std::optional<uid_t> PeerUserLookup::PeerUid(const sockaddr_in& local, const sockaddr_in& peer) {
  bool answered = false;
  std::optional<uid_t> uid = FromSocketDiagnostics(local, peer, &answered);
  return answered ? uid : FromProcTables(local, peer);
}

std::optional<uid_t> PeerUserLookup::FromProcTables(const sockaddr_in& local, const sockaddr_in& peer) {
  if (local.sin_family != AF_INET || peer.sin_family != AF_INET) return std::nullopt;
  if (std::optional<uid_t> uid = FromProcTable("/proc/net/tcp", local, peer, false)) return uid;
  return FromProcTable("/proc/net/tcp6", local, peer, true);
}

std::optional<uid_t> PeerUserLookup::FromSocketDiagnostics(const sockaddr_in& local, const sockaddr_in& peer,
                                                           bool* answered) {
  if (answered) *answered = false;
  if (local.sin_family != AF_INET || peer.sin_family != AF_INET) return std::nullopt;
  // The peer's socket: its source is the connection's remote end.
  return Describe(AF_INET, &peer.sin_addr, peer.sin_port, &local.sin_addr, local.sin_port, 0, answered);
}

std::optional<uid_t> PeerUserLookup::ListenerUid(const sockaddr_storage& address) {
  static const unsigned loopbackDevice = if_nametoindex("lo");
  const in_addr_t anyV4 = INADDR_ANY;
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    return Describe(AF_INET, &v4.sin_addr, v4.sin_port, &anyV4, 0, loopbackDevice, nullptr);
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    return Describe(AF_INET6, &v6.sin6_addr, v6.sin6_port, &in6addr_any, 0, loopbackDevice, nullptr);
  }
  return std::nullopt;
}

std::optional<uid_t> PeerUserLookup::Describe(int family, const void* own, uint16_t ownPort, const void* remote,
                                              uint16_t remotePort, unsigned device, bool* answered) {
  if (answered) *answered = false;
  if (netlink_ < 0 || (family != AF_INET && family != AF_INET6)) return std::nullopt;
  const size_t addressSize = family == AF_INET ? 4 : 16;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } query{};
  query.header.nlmsg_len = sizeof query;
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST;
  query.header.nlmsg_seq = ++sequence_;
  query.request.sdiag_family = static_cast<uint8_t>(family);
  query.request.sdiag_protocol = IPPROTO_TCP;
  query.request.idiag_states = ~0u;
  query.request.id.idiag_sport = ownPort;
  query.request.id.idiag_dport = remotePort;
  std::memcpy(query.request.id.idiag_src, own, addressSize);
  std::memcpy(query.request.id.idiag_dst, remote, addressSize);
  query.request.id.idiag_if = device;
  query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  if (send(netlink_, &query, sizeof query, 0) != static_cast<ssize_t>(sizeof query)) return std::nullopt;

  // The kernel answers within the send; anything left from an earlier query
  // carries another sequence number and is passed over.
  char buffer[8192];
  for (;;) {
    const ssize_t received = recv(netlink_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (received <= 0) return std::nullopt;
    const size_t total = static_cast<size_t>(received);
    const size_t headerSize = NLMSG_ALIGN(sizeof(nlmsghdr));
    size_t offset = 0;
    while (offset + sizeof(nlmsghdr) <= total) {
      nlmsghdr header;
      std::memcpy(&header, buffer + offset, sizeof header);
      if (header.nlmsg_len < sizeof header || header.nlmsg_len > total - offset) break;
      const size_t next = offset + NLMSG_ALIGN(header.nlmsg_len);
      if (header.nlmsg_seq == sequence_) {
        if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY || header.nlmsg_len < headerSize + sizeof(inet_diag_msg)) {
          // NLMSG_ERROR: no such socket, or no TCP diagnostics in this kernel
          // (both say ENOENT), or a short answer.
          return std::nullopt;
        }
        if (answered) *answered = true;
        inet_diag_msg answer;
        std::memcpy(&answer, buffer + offset + headerSize, sizeof answer);
        if (answer.idiag_inode == 0) return std::nullopt;
        return static_cast<uid_t>(answer.idiag_uid);
      }
      offset = next;
    }
  }
}
