// The addresses of this machine that a page origin's host names, told from
// local sources alone: no DNS query ever leaves the machine. An address of
// this machine is a loopback one (127.0.0.0/8, ::1) or an address of one of
// its interfaces (its LAN addresses, link-local ones included), as they
// were when the names were read (followed_names.h reads them again as they
// change). The names a browser here resolves to them
// come from the same sources:
//   - an IP literal: dotted IPv4, or IPv6 in brackets, that is such an
//     address (an IPv4-mapped one counts as its IPv4 address); the
//     unspecified addresses 0.0.0.0 and [::] too, as 127.0.0.1 and ::1,
//     where a connection to them lands;
//   - "localhost" and every name under ".localhost": 127.0.0.1 and ::1,
//     whatever the system says (browsers resolve them so themselves);
//   - the names of the hosts file (/etc/hosts), canonical names and aliases
//     alike: every address of this machine the file gives them;
//   - the machine's own name (gethostname): what the hosts file gives it,
//     and without an entry there what nss-myhostname gives it: the
//     interface addresses other than the loopback ones, and 127.0.0.2 and
//     ::1 when there are none.
// Names compare without ASCII case, and one trailing dot is ignored (an
// absolute name is the same name). A host names at most
// kMaxLocalAddresses addresses (beyond that the answer says it was cut);
// the hosts file is read up to kMaxHostsFileBytes, the interfaces up to
// kMaxInterfaceAddresses addresses.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

constexpr size_t kMaxLocalAddresses = 64;
constexpr size_t kMaxHostsFileBytes = size_t{1} << 20;
constexpr size_t kMaxInterfaceAddresses = 1024;

class LocalNames {
 public:
  // This machine's: /etc/hosts, gethostname and the addresses of its
  // interfaces now (getifaddrs).
  static LocalNames OfThisMachine();
  // The AF_INET and AF_INET6 addresses of this machine's interfaces now
  // (getifaddrs), up to kMaxInterfaceAddresses.
  static std::vector<sockaddr_storage> InterfaceAddressesOfThisMachine();
  // The hosts file at `hostsPath` (missing or unreadable: no entries),
  // `machineName` as the machine's own name (empty: none) and
  // `interfaceAddresses` (AF_INET or AF_INET6; others are passed over) as
  // the addresses of its interfaces.
  static LocalNames Read(const std::string& hostsPath, std::string_view machineName,
                         const std::vector<sockaddr_storage>& interfaceAddresses = {});

  // The addresses of this machine `host` names (AF_INET or AF_INET6, port
  // 0; an interface's link-local IPv6 address with its scope), each once,
  // in the order above; empty when it names none. `cut`, when given, says
  // whether it named more than kMaxLocalAddresses.
  std::vector<sockaddr_storage> LocalAddressesOf(std::string_view host, bool* cut = nullptr) const;

 private:
  // Whether `address` is one of this machine's; when it is, `address`
  // becomes the form kept for it (an interface's, with its scope).
  bool IsLocal(sockaddr_storage& address) const;

  // The addresses of this machine the hosts file gives each name
  // (lower-case, without a trailing dot).
  std::vector<std::pair<std::string, sockaddr_storage>> hosts_;
  std::string machineName_;
  std::vector<sockaddr_storage> interfaces_;
};
