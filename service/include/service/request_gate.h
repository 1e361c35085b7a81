// Who may run an operation, decided by the fields of the request's head as
// the one reader of heads read them (request_head.h). A request runs its operation only when its page
// origin (the Origin header, or without one the scheme, host and port of the
// Referer) is on the allowed list of the settings (and, for a loopback
// origin, is served by the service's own user: loopback_origin.h), or when
// it carries no
// Origin, no Referer and no Sec-Fetch-Site other than "none" (a program on
// this machine, or the user typing the address). A request whose Origin,
// Referer or Sec-Fetch-Site headers disagree with each other's copies, or
// whose Origin is not the origin of its Referer, never runs. Every other
// request is answered by the fallback without running anything.
#pragma once

#include <string>

#include "service/request_head.h"
#include "service/service_config.h"

// "scheme://host[:port]" of an absolute URL; empty when it has no
// "scheme://" or carries user information.
std::string OriginOfUrl(const std::string& url);

// Whether `origin` (an Origin header) is the origin of `referer` (a Referer
// header's URL); scheme and host compare without case.
bool IsOriginOfReferer(const std::string& origin, const std::string& referer);

// Two copies of Origin, Referer or Sec-Fetch-Site with different values, or
// an Origin that is not the origin of the Referer.
bool HasConflictingPageOrigin(const RequestHead& head);

// The request's page origin as above; empty when it names none.
std::string PageOriginOf(const RequestHead& head);

// Whether `origin` is an allowed page origin: on the allowed list of
// `config` and, when its host is a loopback one, served by a socket of the
// service's own user. Only such origins run operations and receive the
// access-control lines.
bool IsAllowedPageOrigin(const std::string& origin, const ServiceConfig& config);

// The gate's decision, with the reason of a refusal.
enum class CallerVerdict {
  kMayRun,
  kRefused,                    // a foreign or conflicting page origin, a cross-site fetch
  kLoopbackOriginOfNobody,     // allowed, but no socket listens on its loopback port
  kLoopbackOriginOfAnotherUser,  // allowed, but another account listens on its loopback port
};
CallerVerdict JudgeCaller(const RequestHead& head, const ServiceConfig& config);

bool MayRunOperation(const RequestHead& head, const ServiceConfig& config);
