#include "service/local_names.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>

#include "platform/scoped_handle.h"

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

// The address that `text` writes (dotted IPv4, or IPv6 without brackets),
// in the form a connection to it takes: an IPv4-mapped address as its IPv4
// one, which a connection reaches on the IPv4 socket, and the unspecified
// addresses as the loopback ones they land on. False when it writes none.
bool AddressOf(const std::string& text, sockaddr_storage& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    if (v4.s_addr == htonl(INADDR_ANY)) v4.s_addr = htonl(INADDR_LOOPBACK);
    address = V4(v4);
    return true;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
    if (v4.s_addr == htonl(INADDR_ANY)) v4.s_addr = htonl(INADDR_LOOPBACK);
    address = V4(v4);
    return true;
  }
  address = V6(IN6_IS_ADDR_UNSPECIFIED(&v6) ? in6addr_loopback : v6);
  return true;
}

bool IsLoopback(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return IsLoopbackV4(reinterpret_cast<const sockaddr_in&>(address).sin_addr);
  if (address.ss_family != AF_INET6) return false;
  return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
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

// Adds `address` unless it is there already; past the bound it only says
// that the list was cut.
void AddOnce(std::vector<sockaddr_storage>& addresses, const sockaddr_storage& address, bool& cut) {
  for (const sockaddr_storage& known : addresses) {
    if (SameAddress(known, address)) return;
  }
  if (addresses.size() >= kMaxLocalAddresses) {
    cut = true;
    return;
  }
  addresses.push_back(address);
}

sockaddr_storage Loopback(const char* text) {
  sockaddr_storage address{};
  AddressOf(text, address);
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

std::vector<sockaddr_storage> LocalNames::InterfaceAddressesOfThisMachine() {
  std::vector<sockaddr_storage> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return addresses;
  const platform::ScopedHandle<ifaddrs*, platform::ReleasedBy<freeifaddrs>> held(list);
  for (const ifaddrs* entry = list; entry && addresses.size() < kMaxInterfaceAddresses; entry = entry->ifa_next) {
    if (!entry->ifa_addr) continue;
    sockaddr_storage address{};
    if (entry->ifa_addr->sa_family == AF_INET) {
      std::memcpy(&address, entry->ifa_addr, sizeof(sockaddr_in));
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      std::memcpy(&address, entry->ifa_addr, sizeof(sockaddr_in6));
    } else {
      continue;
    }
    addresses.push_back(address);
  }
  return addresses;
}

LocalNames LocalNames::OfThisMachine() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
  return Read("/etc/hosts", name, InterfaceAddressesOfThisMachine());
}

LocalNames LocalNames::Read(const std::string& hostsPath, std::string_view machineName,
                            const std::vector<sockaddr_storage>& interfaceAddresses) {
  LocalNames names;
  names.machineName_ = LowerName(machineName);
  for (const sockaddr_storage& address : interfaceAddresses) {
    if (names.interfaces_.size() >= kMaxInterfaceAddresses) break;
    if (address.ss_family != AF_INET && address.ss_family != AF_INET6) continue;
    sockaddr_storage port0 = address;
    if (port0.ss_family == AF_INET) reinterpret_cast<sockaddr_in&>(port0).sin_port = 0;
    if (port0.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6&>(port0).sin6_port = 0;
    names.interfaces_.push_back(port0);
  }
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
    if (!AddressOf(std::string(fields[0]), address) || !names.IsLocal(address)) continue;
    for (size_t i = 1; i < fields.size() && names.hosts_.size() < kMaxHostsEntries; ++i) {
      names.hosts_.emplace_back(LowerName(fields[i]), address);
    }
  }
  return names;
}

bool LocalNames::IsLocal(sockaddr_storage& address) const {
  if (IsLoopback(address)) return true;
  for (const sockaddr_storage& own : interfaces_) {
    if (!SameAddress(own, address)) continue;
    address = own;
    return true;
  }
  return false;
}

std::vector<sockaddr_storage> LocalNames::LocalAddressesOf(std::string_view host, bool* cut) const {
  std::vector<sockaddr_storage> addresses;
  bool wasCut = false;
  if (cut) *cut = false;
  sockaddr_storage literal{};
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    const std::string inside(host.substr(1, host.size() - 2));
    in6_addr v6{};
    if (inet_pton(AF_INET6, inside.c_str(), &v6) == 1 && AddressOf(inside, literal) && IsLocal(literal)) {
      addresses.push_back(literal);
    }
    return addresses;
  }
  const std::string name = LowerName(host);
  if (name.empty() || name.find(':') != std::string::npos) return addresses;  // IPv6 only in brackets
  in_addr v4{};
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) {
    if (AddressOf(name, literal) && IsLocal(literal)) addresses.push_back(literal);
    return addresses;
  }
  if (name == "localhost" || EndsWith(name, ".localhost")) {
    AddOnce(addresses, Loopback("127.0.0.1"), wasCut);
    AddOnce(addresses, Loopback("::1"), wasCut);
  }
  bool inHosts = false;
  for (const auto& [hostsName, address] : hosts_) {
    if (hostsName != name) continue;
    inHosts = true;
    AddOnce(addresses, address, wasCut);
  }
  if (!machineName_.empty() && name == machineName_ && !inHosts) {
    bool anyInterface = false;
    for (const sockaddr_storage& address : interfaces_) {
      if (IsLoopback(address)) continue;
      anyInterface = true;
      AddOnce(addresses, address, wasCut);
    }
    if (!anyInterface) {
      AddOnce(addresses, Loopback("127.0.0.2"), wasCut);
      AddOnce(addresses, Loopback("::1"), wasCut);
    }
  }
  if (cut) *cut = wasCut;
  return addresses;
}
