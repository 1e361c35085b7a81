// The user at the other end of an accepted loopback TCP connection: the
// owner of the peer's socket, the one whose own address and port are the
// connection's remote ones and whose remote address and port are its local
// ones. It is looked up in the kernel's socket diagnostics
// (NETLINK_SOCK_DIAG, inet_diag, as `ss` does): one exact query per
// connection over one netlink socket kept open. When that gives no answer,
// /proc/net/tcp and then /proc/net/tcp6 (IPv4-mapped addresses) are read.
// A peer socket that its process has already let go (closed, or a TIME_WAIT
// remnant, both without an inode) has no user: nobody can be told.
#pragma once

#include <sys/types.h>

#include <optional>

class PeerUserLookup {
 public:
  PeerUserLookup();
  ~PeerUserLookup();
  PeerUserLookup(const PeerUserLookup&) = delete;
  PeerUserLookup& operator=(const PeerUserLookup&) = delete;

  // The uid owning the peer socket of `connection` (an accepted IPv4 TCP
  // socket), or nothing when it cannot be told.
  std::optional<uid_t> PeerUid(int connection);

  // The two ways of telling it, each alone.
  std::optional<uid_t> FromSocketDiagnostics(int connection);
  static std::optional<uid_t> FromProcTables(int connection);

 private:
  int netlink_ = -1;
  unsigned sequence_ = 0;
};
