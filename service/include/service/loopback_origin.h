// Who serves a page origin on this machine's loopback. Any local account
// may listen on a loopback port first, so an allowed page origin whose host
// stands for a loopback address counts as the service user's own page only
// while the socket that a browser's connection to it would reach belongs to
// the service's own user (its effective uid), as the kernel's socket
// diagnostics tell (service/peer_user.h).
//   - the host's loopback addresses are worked out once, when the settings
//     are read, from local sources only (local_names.h: IP literals,
//     "localhost" and ".localhost" names, the hosts file, the machine's own
//     name; a trailing dot ignored): every one that has a listener must be
//     the user's own;
//   - the port is the origin's, else the scheme's default (http 80, https
//     443); a loopback origin without a port of either kind, or with one
//     that is not 1 to 65535, has no server of the user's.
// A listener on the port's wildcard address (0.0.0.0, ::) serves the
// loopback too; the kernel counts it as it would for a connection. The
// kernel is asked over one netlink socket, opened once and kept open for the
// life of the process (as the listener keeps its own for the peers it
// accepts): a check opens none of its own and asks one query per address.
#pragma once

#include <sys/socket.h>

#include <string_view>
#include <vector>

#include "service/local_names.h"

enum class LoopbackServer {
  kNotLoopback,   // the origin's host is not a loopback one
  kOwnUser,       // served by a socket of the service's own user
  kNone,          // no socket listens there (or it cannot be told)
  kAnotherUser,   // a socket of another account listens there
};

// The loopback endpoints of a page origin ("scheme://host[:port]").
struct LoopbackEndpoints {
  bool loopback = false;  // its host stands for a loopback address here
  // Each address with the origin's port; empty when it has no usable port.
  std::vector<sockaddr_storage> addresses;
};
LoopbackEndpoints LoopbackEndpointsOf(std::string_view origin, const LocalNames& names);

// Who listens on `endpoints` now (kNotLoopback when they are no loopback
// ones).
LoopbackServer LoopbackServerOf(const LoopbackEndpoints& endpoints);

// Opens the kept netlink socket now, if it is not open yet: the listener
// does so as it starts, so that no request opens it.
void OpenLoopbackServerLookup();
