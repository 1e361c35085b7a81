#include "service/loopback_origin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "service/peer_user.h"

namespace {

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

sockaddr_storage V4(const in_addr& address, uint16_t port) {
  sockaddr_storage storage{};
  auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
  v4.sin_family = AF_INET;
  v4.sin_addr = address;
  v4.sin_port = htons(port);
  return storage;
}

sockaddr_storage V6(const in6_addr& address, uint16_t port) {
  sockaddr_storage storage{};
  auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
  v6.sin6_family = AF_INET6;
  v6.sin6_addr = address;
  v6.sin6_port = htons(port);
  return storage;
}

bool IsLoopbackV4(const in_addr& address) { return (ntohl(address.s_addr) >> 24) == 127; }

// The loopback addresses `host` names (empty when it names none).
std::vector<sockaddr_storage> LoopbackAddresses(const std::string& host, uint16_t port) {
  in_addr v4{};
  in6_addr v6{};
  if (host == "localhost" || EndsWith(host, ".localhost")) {
    inet_pton(AF_INET, "127.0.0.1", &v4);
    return {V4(v4, port), V6(in6addr_loopback, port)};
  }
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) != 1) return {};
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return {V6(v6, port)};
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
      if (IsLoopbackV4(v4)) return {V4(v4, port)};
    }
    return {};
  }
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1 && IsLoopbackV4(v4)) return {V4(v4, port)};
  return {};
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

}  // namespace

LoopbackServer LoopbackServerOf(std::string_view origin) {
  const size_t schemeEnd = origin.find("://");
  if (schemeEnd == std::string_view::npos) return LoopbackServer::kNotLoopback;
  const std::string scheme = LowerAscii(origin.substr(0, schemeEnd));
  std::string_view authority = origin.substr(schemeEnd + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // The host ends at the port's ":", after an IPv6 literal's "]".
  const size_t hostEnd = !authority.empty() && authority.front() == '['
                             ? (authority.find(']') == std::string_view::npos ? authority.size()
                                                                              : authority.find(']') + 1)
                             : authority.find(':');
  const std::string host = LowerAscii(authority.substr(0, hostEnd));
  const std::string_view portText =
      hostEnd < authority.size() && authority[hostEnd] == ':' ? authority.substr(hostEnd + 1) : std::string_view();
  const std::optional<uint16_t> port = hostEnd < authority.size() ? PortNumber(portText)
                                       : scheme == "http"         ? std::optional<uint16_t>(80)
                                       : scheme == "https"        ? std::optional<uint16_t>(443)
                                                                  : std::nullopt;
  const std::vector<sockaddr_storage> addresses = LoopbackAddresses(host, port.value_or(1));
  if (addresses.empty()) return LoopbackServer::kNotLoopback;
  if (!port) return LoopbackServer::kNone;

  PeerUserLookup lookup;
  bool anyListener = false;
  for (const sockaddr_storage& address : addresses) {
    const std::optional<uid_t> uid = lookup.ListenerUid(address);
    if (!uid) continue;
    if (*uid != geteuid()) return LoopbackServer::kAnotherUser;
    anyListener = true;
  }
  return anyListener ? LoopbackServer::kOwnUser : LoopbackServer::kNone;
}
