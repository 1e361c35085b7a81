// The user at the other end of an accepted loopback TCP connection: the
// owner of the peer's socket, the one whose own address and port are the
// connection's remote ones and whose remote address and port are its local
// ones. It is looked up in the kernel's socket diagnostics
// (NETLINK_SOCK_DIAG, inet_diag, as `ss` does): one exact query per
// connection over one netlink socket kept open. When the kernel does not
// describe the socket (no TCP diagnostics here, or no such socket),
// /proc/net/tcp and then /proc/net/tcp6 (IPv4-mapped addresses) are read.
// A peer socket that its process has already let go (closed, or a TIME_WAIT
// remnant, both without an inode) has no user: nobody can be told.
//
// The same diagnostics tell who listens on a loopback address: asked for
// the socket that a connection to that address and port over the loopback
// device would reach, the kernel names the listener it would choose (one on
// the address itself, or a wildcard one, 0.0.0.0 or ::, on the port).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>

#include <optional>

class PeerUserLookup {
 public:
  PeerUserLookup();
  ~PeerUserLookup();
  PeerUserLookup(const PeerUserLookup&) = delete;
  PeerUserLookup& operator=(const PeerUserLookup&) = delete;

  // The uid owning the peer socket of the IPv4 TCP connection between
  // `local` (our end, as the listener bound it) and `peer` (as accept gave
  // it), or nothing when it cannot be told.
  std::optional<uid_t> PeerUid(const sockaddr_in& local, const sockaddr_in& peer);

  // The two ways of telling it, each alone. `answered` says whether the
  // kernel described the socket (with its uid, or as let go).
  std::optional<uid_t> FromSocketDiagnostics(const sockaddr_in& local, const sockaddr_in& peer,
                                             bool* answered = nullptr);
  static std::optional<uid_t> FromProcTables(const sockaddr_in& local, const sockaddr_in& peer);

  // The uid owning the socket that a loopback connection to `address`
  // (AF_INET or AF_INET6, with its port) would reach; nothing when no socket
  // listens for it or the kernel cannot tell.
  std::optional<uid_t> ListenerUid(const sockaddr_storage& address);

  // Both ends of an accepted IPv4 connection; false when it is not one.
  static bool Addresses(int connection, sockaddr_in& local, sockaddr_in& peer);

 private:
  // One exact query: the uid of the TCP socket of `family` whose own end is
  // `own`:`ownPort` and whose remote end is `remote`:`remotePort` (addresses
  // of 4 or 16 bytes, ports in network order), arriving on `device` (0:
  // any). `answered` as above.
  std::optional<uid_t> Describe(int family, const void* own, uint16_t ownPort, const void* remote,
                                uint16_t remotePort, unsigned device, bool* answered);

  int netlink_ = -1;
  unsigned sequence_ = 0;
};
