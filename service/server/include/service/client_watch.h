// The go-on check (corvane/go_on.h) of one connection's request: the work
// goes on while the service is not stopping and the client keeps its
// connection open. The stop flag is looked at on every call; the socket at
// most once per `lookEvery` (the first time `lookEvery` after the watch
// began, so that short work never looks), with a poll() that does not wait:
// the client has left once its end is shut (the peer's FIN or a reset:
// POLLRDHUP, POLLHUP, POLLERR). Bytes the client sends meanwhile are left
// where they are.
#pragma once

#include <atomic>
#include <chrono>

#include "corvane/go_on.h"

class ClientWatch final : public corvane::GoOnCheck {
 public:
  using Clock = std::chrono::steady_clock;

  ClientWatch(int fd, const std::atomic<bool>* stop, Clock::duration lookEvery = std::chrono::milliseconds(100));
  void BetweenSteps() override;

 private:
  int fd_;
  const std::atomic<bool>* stop_;
  Clock::duration lookEvery_;
  Clock::time_point lookedAt_;
};

// True when the other end of the connected socket `fd` has shut its side
// (or the connection failed); false while it is open, whatever it holds.
bool PeerHasLeft(int fd);
