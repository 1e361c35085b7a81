#include "service/followed_names.h"

#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "service/address_notices.h"

namespace {

constexpr auto kCheckEvery = std::chrono::seconds(1);
// Datagrams read at one call at most; what is left waits for the next call
// (the addresses are read again whole meanwhile).
constexpr int kMaxDatagramsAtOnce = 64;

// A netlink socket that receives the kernel's IPv4 and IPv6 address
// notifications, not blocking; nothing held when one cannot be had.
int OpenNotifications() {
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return 0;
  platform::ScopedHandle<int, platform::ReleasedBy<close>> held(fd);
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return 0;
  return held.release();
}

bool SameAddresses(const std::vector<sockaddr_storage>& a, const std::vector<sockaddr_storage>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(sockaddr_storage)) == 0);
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

FollowedNames::FollowedNames(Sources sources) : sources_(std::move(sources)) {
  // Listening first, then reading: a change between the two arrives as a
  // notice and is read again at the first Now().
  if (sources_.notifications) notifications_.reset(OpenNotifications());
  interfaces_ = InterfacesNow();
  machineName_ = MachineNameNow();
  hostsMarks_ = MarksOf(sources_.hostsPath);
  lastCheck_ = TimeNow();
  current_ = std::make_shared<const Names>(
      Names{1, LocalNames::Read(sources_.hostsPath, machineName_, interfaces_)});
}

FollowedNames& FollowedNames::OfThisMachine() {
  static FollowedNames* kept = new FollowedNames(Sources{});  // kept open to the end of the process
  return *kept;
}

std::shared_ptr<const FollowedNames::Names> FollowedNames::Now() {
  std::lock_guard<std::mutex> hold(mutex_);
  bool changed = false;
  if (notifications_ && DrainNotices()) {
    interfaces_ = InterfacesNow();
    changed = true;
  }
  const auto now = TimeNow();
  if (now - lastCheck_ >= kCheckEvery || now < lastCheck_) {
    lastCheck_ = now;
    const FileMarks marks = MarksOf(sources_.hostsPath);
    std::string name = MachineNameNow();
    if (!SameMarks(marks, hostsMarks_) || name != machineName_) changed = true;
    hostsMarks_ = marks;
    machineName_ = std::move(name);
    if (!notifications_) {
      std::vector<sockaddr_storage> interfaces = InterfacesNow();
      if (!SameAddresses(interfaces, interfaces_)) changed = true;
      interfaces_ = std::move(interfaces);
    }
  }
  if (changed) {
    current_ = std::make_shared<const Names>(
        Names{current_->generation + 1, LocalNames::Read(sources_.hostsPath, machineName_, interfaces_)});
  }
  return current_;
}

bool FollowedNames::DrainNotices() {
  bool changed = false;
  alignas(nlmsghdr) unsigned char datagram[8192];
  for (int i = 0; i < kMaxDatagramsAtOnce; ++i) {
    sockaddr_nl sender{};
    socklen_t senderLength = sizeof sender;
    const ssize_t received = recvfrom(notifications_.get(), datagram, sizeof datagram, MSG_DONTWAIT | MSG_TRUNC,
                                      reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (received < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOBUFS) {  // the kernel dropped notices: whatever they said, read everything
        changed = true;
        continue;
      }
      return changed;  // EAGAIN: nothing more has arrived
    }
    if (senderLength < sizeof sender || sender.nl_family != AF_NETLINK) continue;
    const size_t size = static_cast<size_t>(received);
    if (size > sizeof datagram) {  // longer than any notice: counted as one, unread
      if (sender.nl_pid == 0) changed = true;
      continue;
    }
    if (ReadAddressNotices(datagram, size, sender.nl_pid).changes > 0) changed = true;
  }
  return true;  // more may be waiting: read the addresses again now, the rest at the next call
}

std::vector<sockaddr_storage> FollowedNames::InterfacesNow() const {
  return sources_.interfaces ? sources_.interfaces() : LocalNames::InterfaceAddressesOfThisMachine();
}

std::string FollowedNames::MachineNameNow() const {
  if (sources_.machineName) return sources_.machineName();
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
  return name;
}

std::chrono::steady_clock::time_point FollowedNames::TimeNow() const {
  return sources_.clock ? sources_.clock() : std::chrono::steady_clock::now();
}

FollowedNames::FileMarks FollowedNames::MarksOf(const std::string& path) {
  FileMarks marks;
  struct stat status{};
  if (stat(path.c_str(), &status) != 0) return marks;
  marks.device = status.st_dev;
  marks.inode = status.st_ino;
  marks.size = status.st_size;
  marks.changed = status.st_ctim;
  marks.modified = status.st_mtim;
  return marks;
}

bool FollowedNames::SameMarks(const FileMarks& a, const FileMarks& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && SameTime(a.changed, b.changed) &&
         SameTime(a.modified, b.modified);
}
