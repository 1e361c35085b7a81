#include "service/loopback_origin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>

#include "platform/scoped_handle.h"
#include "service/peer_user.h"

namespace {

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The port of `text` (after the host's ":"): 1 to 65535 in digits alone.
std::optional<uint16_t> PortNumber(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

void SetPort(sockaddr_storage& address, uint16_t port) {
  if (address.ss_family == AF_INET) reinterpret_cast<sockaddr_in&>(address).sin_port = htons(port);
  if (address.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6&>(address).sin6_port = htons(port);
}

// Whether a socket here can bind `address` (port 0) now: false for ::1
// with IPv6 off, or an address that has left its interface.
bool Takeable(const sockaddr_storage& address) {
  const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const platform::ScopedHandle<int, platform::ReleasedBy<close>> held(fd);
  sockaddr_storage any = address;
  SetPort(any, 0);
  const socklen_t length = any.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  return bind(fd, reinterpret_cast<const sockaddr*>(&any), length) == 0;
}

// The one lookup of the owner checks, with the lock that keeps concurrent
// checks (listeners that tests run on threads) from mixing their answers.
struct ServerLookup {
  std::mutex mutex;
  PeerUserLookup lookup;
};

ServerLookup& KeptLookup() {
  static ServerLookup* kept = new ServerLookup();  // kept open to the end of the process
  return *kept;
}

}  // namespace

LoopbackEndpoints LoopbackEndpointsOf(std::string_view origin, const LocalNames& names) {
  LoopbackEndpoints endpoints;
  const size_t schemeEnd = origin.find("://");
  if (schemeEnd == std::string_view::npos) return endpoints;
  const std::string scheme = LowerAscii(origin.substr(0, schemeEnd));
  std::string_view authority = origin.substr(schemeEnd + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // The host ends at the port's ":", after an IPv6 literal's "]".
  const size_t hostEnd = !authority.empty() && authority.front() == '['
                             ? (authority.find(']') == std::string_view::npos ? authority.size()
                                                                              : authority.find(']') + 1)
                             : authority.find(':');
  bool cut = false;
  std::vector<sockaddr_storage> addresses = names.LocalAddressesOf(authority.substr(0, hostEnd), &cut);
  if (addresses.empty()) return endpoints;
  endpoints.loopback = true;
  endpoints.cut = cut;
  const std::string_view portText =
      hostEnd < authority.size() && authority[hostEnd] == ':' ? authority.substr(hostEnd + 1) : std::string_view();
  const std::optional<uint16_t> port = hostEnd < authority.size() ? PortNumber(portText)
                                       : scheme == "http"         ? std::optional<uint16_t>(80)
                                       : scheme == "https"        ? std::optional<uint16_t>(443)
                                                                  : std::nullopt;
  if (!port) return endpoints;
  for (sockaddr_storage& address : addresses) {
    SetPort(address, *port);
    endpoints.addresses.push_back({address, Takeable(address)});
  }
  return endpoints;
}

LoopbackServer LoopbackServerOf(const LoopbackEndpoints& endpoints, sockaddr_storage* decided) {
  if (!endpoints.loopback) return LoopbackServer::kNotLoopback;
  if (endpoints.cut) return LoopbackServer::kTooManyAddresses;
  if (endpoints.addresses.empty()) return LoopbackServer::kNone;
  ServerLookup& kept = KeptLookup();
  std::lock_guard<std::mutex> hold(kept.mutex);
  // Every address is asked, so that another account's listener anywhere
  // is told as such even where another address is free.
  const sockaddr_storage* free = nullptr;
  bool anyHeld = false;
  for (const LocalEndpoint& endpoint : endpoints.addresses) {
    const std::optional<uid_t> uid = kept.lookup.ListenerUid(endpoint.address);
    if (uid && *uid != geteuid()) {
      if (decided) *decided = endpoint.address;
      return LoopbackServer::kAnotherUser;
    }
    if (uid) anyHeld = true;
    if (!uid && endpoint.takeable && !free) free = &endpoint.address;
  }
  if (!free && !anyHeld) free = &endpoints.addresses.front().address;
  if (!free) return LoopbackServer::kOwnUser;
  if (decided) *decided = *free;
  return LoopbackServer::kNone;
}

std::string EndpointText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(v4.sin_port));
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6.sin6_port));
  }
  return std::string();
}

void OpenLoopbackServerLookup() { KeptLookup(); }
