// The request gate's decision on who sent a request (request_gate.h), with
// the reason of a refusal. Judged once per request and kept with its head
// (request_head.h), so that every look at it agrees.
#pragma once

#include <string>

struct CallerVerdict {
  enum Kind {
    kMayRun,
    kRefused,                    // a foreign or conflicting page origin, a cross-site fetch
    kLocalOriginAddressFree,     // allowed, but no socket of the user's holds an address of its host
    kLocalOriginOfAnotherUser,   // allowed, but another account listens on an address of its host
    kLocalOriginOfTooManyAddresses,  // allowed, but its host names more addresses than are checked
  };
  Kind kind = kRefused;
  // The address with its port that refused an allowed origin of this
  // machine ("[::1]:8000"); empty otherwise, and for an origin without a
  // usable port.
  std::string address;

  friend bool operator==(const CallerVerdict& verdict, Kind wanted) { return verdict.kind == wanted; }
};
