// The request gate's decision on who sent a request (request_gate.h), with
// the reason of a refusal. Judged once per request and kept with its head
// (request_head.h), so that every look at it agrees.
#pragma once

enum class CallerVerdict {
  kMayRun,
  kRefused,                      // a foreign or conflicting page origin, a cross-site fetch
  kLoopbackOriginOfNobody,       // allowed, but no socket listens on its loopback port
  kLoopbackOriginOfAnotherUser,  // allowed, but another account listens on its loopback port
};
