// This machine's local names (local_names.h) as they are now, followed
// while the service runs rather than read once: a laptop's service starts
// before Wi-Fi, DHCP, a VPN or a container network bring their addresses.
//   - the interfaces' addresses: the kernel's address notifications
//     (RTM_NEWADDR, RTM_DELADDR, IPv4 and IPv6) arrive on one netlink socket
//     opened with the follower and kept for its life. Each Now() reads what
//     has arrived without waiting (address_notices.h); after any notice, or
//     when the kernel says some were lost (ENOBUFS), the addresses are read
//     again whole (getifaddrs), once. No socket is opened while nothing
//     changes. Without the netlink socket (a sandbox that refuses it) the
//     addresses are read again with the once-a-second check below;
//   - the hosts file and the machine's name: at most once a second, the
//     file's change time, size and inode (stat) and the name (gethostname)
//     are compared with what was read; a difference reads them again.
// Each change makes a new set of names with a new generation number; a set
// once made never changes, so every reader of one sees one consistent whole.
// Now() may be called from any thread.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/scoped_handle.h"
#include "service/local_names.h"

class FollowedNames {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Where the names come from; an empty function means this machine's own.
  struct Sources {
    std::string hostsPath = "/etc/hosts";
    std::function<std::string()> machineName;                    // gethostname
    std::function<std::vector<sockaddr_storage>()> interfaces;   // getifaddrs
    Clock clock;                                                 // steady_clock
    bool notifications = true;  // follow the kernel's address notifications
  };
  // The names of one moment; `generation` grows with every change.
  struct Names {
    uint64_t generation = 0;
    LocalNames names;
  };

  explicit FollowedNames(Sources sources);
  FollowedNames(const FollowedNames&) = delete;
  FollowedNames& operator=(const FollowedNames&) = delete;

  // The one follower of this machine's names, made (and its netlink socket
  // opened) at the first call and kept to the end of the process.
  static FollowedNames& OfThisMachine();

  // The names now, after what has changed since the last call.
  std::shared_ptr<const Names> Now();

  // Whether the kernel's address notifications are followed (the netlink
  // socket is open).
  bool FollowsNotifications() const { return bool(notifications_); }

 private:
  // The hosts file's identity and change marks (all 0 when it is missing).
  struct FileMarks {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec changed{};
    timespec modified{};
  };
  static FileMarks MarksOf(const std::string& path);
  static bool SameMarks(const FileMarks& a, const FileMarks& b);

  // Reads the notices that have arrived; true when any says an address
  // came or left, or some were lost.
  bool DrainNotices();
  std::vector<sockaddr_storage> InterfacesNow() const;
  std::string MachineNameNow() const;
  std::chrono::steady_clock::time_point TimeNow() const;

  Sources sources_;
  platform::ScopedHandle<int, platform::ReleasedBy<close>> notifications_;
  std::mutex mutex_;
  std::vector<sockaddr_storage> interfaces_;
  std::string machineName_;
  FileMarks hostsMarks_;
  std::chrono::steady_clock::time_point lastCheck_;
  std::shared_ptr<const Names> current_;
};
