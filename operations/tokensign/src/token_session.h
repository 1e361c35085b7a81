// Scoped SKF handles closed through the bound token library, and one
// request's hold on a token: the device connection, the application and
// the container it opened, closed in that reverse order (container,
// application, device), each only if it was opened and exactly once. The
// destructor closes what is still open and ignores the results; Close()
// reports the first failing close. Also the name lists of GM/T 0016
// (zero-terminated names ended by an empty name), read within their size.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/scoped_handle.h"
#include "toolkit/skf_function_table.h"
#include "toolkit/skf_types.h"

namespace tokenops {

using HeldDevice = platform::ScopedHandle<skf::DEVHANDLE, platform::ReleasedBy<toolkit::SkfDisconnectDev>>;
using HeldApplication = platform::ScopedHandle<skf::HAPPLICATION, platform::ReleasedBy<toolkit::SkfCloseApplication>>;
using HeldContainer = platform::ScopedHandle<skf::HCONTAINER, platform::ReleasedBy<toolkit::SkfCloseContainer>>;
using HeldDigest = platform::ScopedHandle<skf::HANDLE, platform::ReleasedBy<toolkit::SkfCloseHandle>>;

class TokenSession {
 public:
  TokenSession() = default;
  TokenSession(const TokenSession&) = delete;
  TokenSession& operator=(const TokenSession&) = delete;

  // Each returns the token's result (0 success) and keeps the handle.
  std::uint32_t Connect(const std::string& device);
  std::uint32_t OpenApplication(const std::string& application);
  std::uint32_t OpenContainer(const std::string& container);
  // Closes container, application and device; the first failing result, or 0.
  std::uint32_t Close();

  skf::DEVHANDLE device() const { return device_.get(); }
  skf::HAPPLICATION application() const { return application_.get(); }
  skf::HCONTAINER container() const { return container_.get(); }

 private:
  // Members go in reverse order: the container first, the device last.
  HeldDevice device_;
  HeldApplication application_;
  HeldContainer container_;
};

// The names of a list of `size` bytes (no name beyond the buffer's end).
std::vector<std::string> SplitNameList(const std::vector<char>& buffer, std::size_t size);

// Largest name list, certificate and file the operations take from a token.
inline constexpr std::uint32_t kMaxNameListBytes = 1u << 20;
inline constexpr std::uint32_t kMaxCertificateBytes = 1u << 20;
inline constexpr std::uint32_t kMaxTokenFileBytes = 16u << 20;

// A list read size first: `call(buffer, &size)` with no buffer, then into a
// zeroed buffer one byte larger. The token's result (0 success); a size over
// kMaxNameListBytes answers SAR_FAIL's value without the second call.
std::uint32_t ReadSizedNameList(const std::function<std::uint32_t(char*, std::uint32_t*)>& call,
                                std::vector<std::string>& names);

}  // namespace tokenops
