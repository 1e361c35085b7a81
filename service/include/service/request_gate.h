// Who may run an operation, decided by the fields of the request's head as
// the one reader of heads read them (request_head.h). A request runs its operation only when its page
// origin (the Origin header, or without one the scheme, host and port of the
// Referer) is on the allowed list of the settings (and, for an origin whose
// host names an address of this machine, the user's own listeners hold its
// port on every such address: loopback_origin.h), or when it carries no
// Origin, no Referer and no Sec-Fetch-Site other than "none" (a program on
// this machine, or the user typing the address). A request whose Origin,
// Referer or Sec-Fetch-Site headers disagree with each other's copies, or
// whose Origin is not the origin of its Referer, never runs. Every other
// request is answered by the fallback without running anything.
#pragma once

#include <string>

#include "service/caller_verdict.h"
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

// The gate's decision (caller_verdict.h). An allowed page origin whose host
// names an address of this machine is asked who serves it (one query per
// address over the kept socket of loopback_origin.h); a refusal names the
// address that decided it. Only requests judged
// kMayRun run operations, and only those with an Origin header receive the
// access-control lines.
CallerVerdict JudgeCaller(const RequestHead& head, const ServiceConfig& config);

// The verdict kept with `head`: judged by JudgeCaller at the first call and
// kept in the head, so every later call answers the same without asking
// again.
CallerVerdict KeptCallerVerdict(RequestHead& head, const ServiceConfig& config);
