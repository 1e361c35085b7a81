#include "service/request_gate.h"

#include <algorithm>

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

std::string PageOriginOf(const CWebServerBase& request) {
  if (request.HasOrigin()) return request.GetOrigin();
  if (request.HasReferer()) return OriginOfUrl(request.Referer());
  return std::string();
}

bool MayRunOperation(const CWebServerBase& request, const ServiceConfig& config) {
  if (request.HasConflictingPageOrigin()) return false;
  if (request.HasOrigin() || request.HasReferer()) {
    std::string origin = PageOriginOf(request);
    return !origin.empty() && config.IsOriginAllowed(origin);
  }
  return !request.HasSecFetchSite() || request.SecFetchSite() == "none";
}
