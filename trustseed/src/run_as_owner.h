// Work on a user's files done as that user. The work runs in a child
// process: as the owner when this process runs as root (its groups, then its
// group and user id, dropped for good), or as this user when it is the owner.
// A child keeps the parent's open log, so its lines land in order; its result
// comes back through a pipe. Running as another user without root is not
// possible, and a child that could not drop to the owner reports it.
#pragma once

#include <sys/types.h>

#include <functional>

namespace trustseed {

struct Owner {
  uid_t uid;
  gid_t gid;  // used when the user id has no account entry
};

enum class RunOutcome { kDone, kNotPossible, kDied };

// Runs `work` as `owner`; on kDone `result` holds what it returned.
RunOutcome RunAsOwner(const Owner& owner, const std::function<int()>& work, int& result);

}  // namespace trustseed
