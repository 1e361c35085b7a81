#include "service/request_gate.h"

#include <algorithm>
#include <memory>

#include "service/loopback_origin.h"

std::string OriginOfUrl(const std::string& url) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos || scheme == 0) return std::string();
  for (size_t i = 0; i < scheme; ++i) {
    char c = url[i];
    bool schemeChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '+' || c == '-' || c == '.';
    if (!schemeChar) return std::string();
  }
  size_t end = url.find_first_of("/?#", scheme + 3);
  std::string origin = url.substr(0, end);
  if (origin.size() == scheme + 3 || origin.find('@', scheme + 3) != std::string::npos) return std::string();
  return origin;
}

bool IsOriginOfReferer(const std::string& origin, const std::string& referer) {
  const std::string fromReferer = OriginOfUrl(referer);
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return !fromReferer.empty() &&
         std::equal(origin.begin(), origin.end(), fromReferer.begin(), fromReferer.end(),
                    [&](char a, char b) { return lower(a) == lower(b); });
}

bool HasConflictingPageOrigin(const RequestHead& head) {
  return head.pageOriginCopiesDiffer ||
         (head.hasOrigin && head.hasReferer && !IsOriginOfReferer(head.origin, head.referer));
}

std::string PageOriginOf(const RequestHead& head) {
  if (head.hasOrigin) return head.origin;
  if (head.hasReferer) return OriginOfUrl(head.referer);
  return std::string();
}

CallerVerdict JudgeCaller(const RequestHead& head, const ServiceConfig& config) {
  if (HasConflictingPageOrigin(head)) return {CallerVerdict::kRefused, {}};
  if (head.hasOrigin || head.hasReferer) {
    const AllowedOrigin* allowed = config.FindAllowedOrigin(PageOriginOf(head));
    if (!allowed) return {CallerVerdict::kRefused, {}};
    sockaddr_storage decided{};
    const std::shared_ptr<const LoopbackEndpoints> endpoints = config.EndpointsNow(*allowed);
    switch (LoopbackServerOf(*endpoints, &decided)) {
      case LoopbackServer::kNotLoopback:
      case LoopbackServer::kOwnUser:
        return {CallerVerdict::kMayRun, {}};
      case LoopbackServer::kNone:
        return {CallerVerdict::kLocalOriginAddressFree, EndpointText(decided)};
      case LoopbackServer::kAnotherUser:
        return {CallerVerdict::kLocalOriginOfAnotherUser, EndpointText(decided)};
      case LoopbackServer::kTooManyAddresses:
        return {CallerVerdict::kLocalOriginOfTooManyAddresses, {}};
    }
  }
  if (!head.hasSecFetchSite || head.secFetchSite == "none") return {CallerVerdict::kMayRun, {}};
  return {CallerVerdict::kRefused, {}};
}

CallerVerdict KeptCallerVerdict(RequestHead& head, const ServiceConfig& config) {
  if (!head.callerVerdict) head.callerVerdict = JudgeCaller(head, config);
  return *head.callerVerdict;
}
