// The loopback addresses a page origin's host stands for on this machine,
// told from local sources alone: no DNS query ever leaves the machine. The
// names a browser here resolves to the loopback come from the same sources:
//   - an IP literal: dotted IPv4 of 127.0.0.0/8, [::1] and [::ffff:127.x.y.z];
//   - "localhost" and every name under ".localhost": 127.0.0.1 and ::1,
//     whatever the system says (browsers resolve them so themselves);
//   - the names of the hosts file (/etc/hosts), canonical names and aliases
//     alike: every loopback address the file gives them;
//   - the machine's own name (gethostname): what the hosts file gives it,
//     and without an entry there 127.0.0.2 and ::1, the loopback addresses
//     nss-myhostname gives it (it gives the machine's other addresses
//     first, when it has any; those are no loopback ones, and asking two
//     loopback addresses more only finds more listeners to check).
// Names compare without ASCII case, and one trailing dot is ignored (an
// absolute name is the same name). A host has at most kMaxLoopbackAddresses
// addresses; the hosts file is read up to kMaxHostsFileBytes.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

constexpr size_t kMaxLoopbackAddresses = 8;
constexpr size_t kMaxHostsFileBytes = size_t{1} << 20;

class LocalNames {
 public:
  // This machine's: /etc/hosts and gethostname.
  static LocalNames OfThisMachine();
  // The hosts file at `hostsPath` (missing or unreadable: no entries) and
  // `machineName` as the machine's own name (empty: none).
  static LocalNames Read(const std::string& hostsPath, std::string_view machineName);

  // The loopback addresses `host` stands for (AF_INET or AF_INET6, port 0),
  // each once, in the order above; empty when it stands for none.
  std::vector<sockaddr_storage> LoopbackAddressesOf(std::string_view host) const;

 private:
  // The loopback addresses the hosts file gives each name (lower-case,
  // without a trailing dot).
  std::vector<std::pair<std::string, sockaddr_storage>> hosts_;
  std::string machineName_;
};
