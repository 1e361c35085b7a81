// Who serves a page origin on this machine's loopback. Any local account
// may listen on a loopback port first, so an allowed page origin whose host
// is a loopback one counts as the service user's own page only while the
// socket that a browser's connection to it would reach belongs to the
// service's own user (its effective uid), as the kernel's socket
// diagnostics tell (service/peer_user.h).
//   - loopback hosts: an IPv4 address of 127.0.0.0/8 (dotted, as browsers
//     write it), [::1] (or an IPv4-mapped [::ffff:127.x.y.z]), and the name
//     "localhost" or a name under ".localhost" (both without case), which
//     browsers resolve to 127.0.0.1 and ::1: both are asked, and every one
//     that has a listener must be the user's own;
//   - the port is the origin's, else the scheme's default (http 80, https
//     443); a loopback origin without a port of either kind, or with one
//     that is not 1 to 65535, has no server of the user's.
// A listener on the port's wildcard address (0.0.0.0, ::) serves the
// loopback too; the kernel counts it as it would for a connection.
#pragma once

#include <string_view>

enum class LoopbackServer {
  kNotLoopback,   // the origin's host is not a loopback one
  kOwnUser,       // served by a socket of the service's own user
  kNone,          // no socket listens there (or it cannot be told)
  kAnotherUser,   // a socket of another account listens there
};

LoopbackServer LoopbackServerOf(std::string_view origin);
