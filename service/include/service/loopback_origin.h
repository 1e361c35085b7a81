// Who serves a page origin on this machine. Any local account may listen on
// a port of this machine's addresses first, so an allowed page origin whose
// host names an address of this machine (local_names.h: the loopback ones
// and those of its interfaces) counts as the service user's own page only
// while a listening socket of the service's own user (its effective uid)
// holds the origin's port on EVERY address the host names, as the kernel's
// socket diagnostics tell (service/peer_user.h). A browser picks any of
// them (Chromium takes ::1 first for "localhost"), so one address left to
// another account, or free for one to take, refuses the origin.
//   - the host's addresses are worked out from local sources only
//     (local_names.h), when the settings are read and again after this
//     machine's addresses, hosts file or name change (followed_origins.h);
//   - an address that no socket here could take when they were worked out
//     (::1 with IPv6 off; bind says so) need not be held, but another
//     account's listener there still refuses the origin;
//   - the port is the origin's, else the scheme's default (http 80, https
//     443); an origin of this machine without a port of either kind, or
//     with one that is not 1 to 65535, has no server of the user's.
// A listener on the port's wildcard address (0.0.0.0, ::) holds every
// address of the port; the kernel counts it as it would for a connection.
// The kernel is asked over one netlink socket, opened once and kept open for
// the life of the process (as the listener keeps its own for the peers it
// accepts): a check opens none of its own and asks one query per address.
#pragma once

#include <sys/socket.h>

#include <string>
#include <string_view>
#include <vector>

#include "service/local_names.h"

enum class LoopbackServer {
  kNotLoopback,        // the origin's host names no address of this machine
  kOwnUser,            // the user's own sockets hold every address
  kNone,               // an address is free (or it cannot be told)
  kAnotherUser,        // a socket of another account listens on an address
  kTooManyAddresses,   // the host names more addresses than are checked
};

// One address of an origin's host, with the origin's port.
struct LocalEndpoint {
  sockaddr_storage address{};
  // A socket here could bind the address when the endpoints were worked out.
  bool takeable = false;
};

// The endpoints on this machine of a page origin ("scheme://host[:port]").
struct LoopbackEndpoints {
  bool loopback = false;  // its host names an address of this machine
  bool cut = false;       // ... more than kMaxLocalAddresses of them
  // Each address with the origin's port; empty when it has no usable port.
  std::vector<LocalEndpoint> addresses;
};
LoopbackEndpoints LoopbackEndpointsOf(std::string_view origin, const LocalNames& names);

// Who listens on `endpoints` now (kNotLoopback when they are none of this
// machine's). On kNone and kAnotherUser, `decided` (when given) becomes the
// address that refused it.
LoopbackServer LoopbackServerOf(const LoopbackEndpoints& endpoints, sockaddr_storage* decided = nullptr);

// "127.0.0.1:8000", "[::1]:8000": an address with its port, as a refusal
// line names it; empty for no address (an origin without a usable port).
std::string EndpointText(const sockaddr_storage& address);

// Opens the kept netlink socket now, if it is not open yet: the listener
// does so as it starts, so that no request opens it.
void OpenLoopbackServerLookup();
