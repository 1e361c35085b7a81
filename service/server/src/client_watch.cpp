#include "service/client_watch.h"

#include <poll.h>

ClientWatch::ClientWatch(int fd, const std::atomic<bool>* stop, Clock::duration lookEvery)
    : fd_(fd), stop_(stop), lookEvery_(lookEvery), lookedAt_(Clock::now()) {}

void ClientWatch::BetweenSteps() {
  using Why = corvane::RequestAbandoned::Why;
  if (stop_ != nullptr && stop_->load()) throw corvane::RequestAbandoned(Why::kServiceStopping);
  const Clock::time_point now = Clock::now();
  if (now - lookedAt_ < lookEvery_) return;
  lookedAt_ = now;
  if (PeerHasLeft(fd_)) throw corvane::RequestAbandoned(Why::kClientLeft);
}

bool PeerHasLeft(int fd) {
  pollfd look{fd, POLLRDHUP, 0};
  if (poll(&look, 1, 0) <= 0) return false;  // nothing to report (or EINTR): look again later
  return (look.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}
