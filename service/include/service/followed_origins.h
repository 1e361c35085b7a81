// The endpoints on this machine of allowed page origins (loopback_origin.h)
// as this machine's names are now (followed_names.h): worked out again, at
// the first request after the names change, from the new names (which
// addresses the host names, and which of them a socket here can take, the
// test bind made again), and kept until the next change. So an address that
// comes to an interface is owner-checked from the first request after it
// came, and one that left is no address of this machine again. Between
// changes a request opens no socket. Any thread may ask; each answer is one
// consistent set that never changes under its reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "service/followed_names.h"
#include "service/loopback_origin.h"

class FollowedOrigins {
 public:
  explicit FollowedOrigins(FollowedNames& names) : names_(names) {}
  FollowedOrigins(const FollowedOrigins&) = delete;
  FollowedOrigins& operator=(const FollowedOrigins&) = delete;

  // The endpoints of `origin` ("scheme://host[:port]") now.
  std::shared_ptr<const LoopbackEndpoints> EndpointsOf(const std::string& origin);

 private:
  struct Kept {
    uint64_t generation = 0;
    std::shared_ptr<const LoopbackEndpoints> endpoints;
  };
  // Origins kept at most; the allowed list is far shorter (64).
  static constexpr size_t kMaxKept = 256;

  FollowedNames& names_;
  std::mutex mutex_;
  std::map<std::string, Kept> kept_;
};
