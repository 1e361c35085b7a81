#include "service/followed_origins.h"

std::shared_ptr<const LoopbackEndpoints> FollowedOrigins::EndpointsOf(const std::string& origin) {
  const std::shared_ptr<const FollowedNames::Names> names = names_.Now();
  std::lock_guard<std::mutex> hold(mutex_);
  const auto found = kept_.find(origin);
  if (found != kept_.end() && found->second.generation == names->generation) return found->second.endpoints;
  if (found == kept_.end() && kept_.size() >= kMaxKept) kept_.clear();
  auto endpoints = std::make_shared<const LoopbackEndpoints>(LoopbackEndpointsOf(origin, names->names));
  kept_[origin] = Kept{names->generation, endpoints};
  return endpoints;
}
