#include "service/local_names.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>

namespace {

constexpr size_t kMaxHostsEntries = 4096;

std::string LowerName(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

sockaddr_storage V4(const in_addr& address) {
  sockaddr_storage storage{};
  auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
  v4.sin_family = AF_INET;
  v4.sin_addr = address;
  return storage;
}

sockaddr_storage V6(const in6_addr& address) {
  sockaddr_storage storage{};
  auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
  v6.sin6_family = AF_INET6;
  v6.sin6_addr = address;
  return storage;
}

bool IsLoopbackV4(const in_addr& address) { return (ntohl(address.s_addr) >> 24) == 127; }

// The loopback address that `text` writes in dotted IPv4; false when it
// writes none.
bool LoopbackV4(const std::string& text, sockaddr_storage& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) != 1 || !IsLoopbackV4(v4)) return false;
  address = V4(v4);
  return true;
}

// The same for an IPv6 address (without brackets): ::1, or an IPv4-mapped
// loopback address, which a connection reaches on the IPv4 socket.
bool LoopbackV6(const std::string& text, sockaddr_storage& address) {
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) {
    address = V6(v6);
    return true;
  }
  in_addr v4{};
  if (!IN6_IS_ADDR_V4MAPPED(&v6)) return false;
  std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
  if (!IsLoopbackV4(v4)) return false;
  address = V4(v4);
  return true;
}

bool SameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
  }
  return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                     &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
}

// Adds `address` unless it is there already or the list is full.
void AddOnce(std::vector<sockaddr_storage>& addresses, const sockaddr_storage& address) {
  if (addresses.size() >= kMaxLoopbackAddresses) return;
  for (const sockaddr_storage& known : addresses) {
    if (SameAddress(known, address)) return;
  }
  addresses.push_back(address);
}

sockaddr_storage Loopback(const char* text) {
  sockaddr_storage address{};
  if (!LoopbackV4(text, address)) LoopbackV6(text, address);
  return address;
}

// At most kMaxHostsFileBytes of `path`, ending at a line end when the file
// is longer.
std::string ReadHostsText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::string();
  std::string text(kMaxHostsFileBytes + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(file.gcount()));
  if (text.size() > kMaxHostsFileBytes) {
    const size_t lastLine = text.rfind('\n', kMaxHostsFileBytes - 1);
    text.resize(lastLine == std::string::npos ? 0 : lastLine + 1);
  }
  return text;
}

bool IsFieldSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

LocalNames LocalNames::OfThisMachine() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
  return Read("/etc/hosts", name);
}

LocalNames LocalNames::Read(const std::string& hostsPath, std::string_view machineName) {
  LocalNames names;
  names.machineName_ = LowerName(machineName);
  const std::string text = ReadHostsText(hostsPath);
  std::string_view rest(text);
  while (!rest.empty() && names.hosts_.size() < kMaxHostsEntries) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    line = line.substr(0, line.find('#'));
    // address name [alias ...]
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
      while (at < line.size() && IsFieldSeparator(line[at])) ++at;
      const size_t from = at;
      while (at < line.size() && !IsFieldSeparator(line[at])) ++at;
      if (at > from) fields.push_back(line.substr(from, at - from));
    }
    sockaddr_storage address{};
    if (fields.size() < 2) continue;
    const std::string literal(fields[0]);
    if (!LoopbackV4(literal, address) && !LoopbackV6(literal, address)) continue;
    for (size_t i = 1; i < fields.size() && names.hosts_.size() < kMaxHostsEntries; ++i) {
      names.hosts_.emplace_back(LowerName(fields[i]), address);
    }
  }
  return names;
}

std::vector<sockaddr_storage> LocalNames::LoopbackAddressesOf(std::string_view host) const {
  std::vector<sockaddr_storage> addresses;
  sockaddr_storage literal{};
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    if (LoopbackV6(std::string(host.substr(1, host.size() - 2)), literal)) addresses.push_back(literal);
    return addresses;
  }
  const std::string name = LowerName(host);
  if (name.empty() || name.find(':') != std::string::npos) return addresses;  // IPv6 only in brackets
  if (LoopbackV4(name, literal)) {
    addresses.push_back(literal);
    return addresses;
  }
  if (name == "localhost" || EndsWith(name, ".localhost")) {
    AddOnce(addresses, Loopback("127.0.0.1"));
    AddOnce(addresses, Loopback("::1"));
  }
  bool inHosts = false;
  for (const auto& [hostsName, address] : hosts_) {
    if (hostsName != name) continue;
    inHosts = true;
    AddOnce(addresses, address);
  }
  if (!machineName_.empty() && name == machineName_ && !inHosts) {
    AddOnce(addresses, Loopback("127.0.0.2"));
    AddOnce(addresses, Loopback("::1"));
  }
  return addresses;
}
