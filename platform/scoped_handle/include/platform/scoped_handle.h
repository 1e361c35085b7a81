// Ownership of one C handle: a CryptoAPI provider, key, hash, store or
// certificate context, an SKF device, application, container or digest, a
// PKCS#11 session, a dlopen handle. A ScopedHandle releases what it holds
// exactly once: when it goes, when it is reset, or through close(), which
// hands back the release's own result for the caller to report. The value
// Handle{} (0, nullptr) means "nothing held" and is never released.
//
// The Releaser is called as `releaser(handle)`. A release known at compile
// time is ReleasedBy<function>; one that needs context (an entry of a
// vendor's function table, a module's C_CloseSession) is a releaser that
// carries it, e.g. ReleasedThrough<pointer type> or a small struct of the
// user's own. Handles held in one scope go in the reverse order of their
// declaration, so a key declared after its container goes first.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace platform {

// Releases by a function fixed at compile time; its result is passed on.
template <auto Release>
struct ReleasedBy {
  template <typename Handle>
  auto operator()(Handle handle) const {
    return Release(handle);
  }
};

// Releases through a function pointer chosen at run time. An empty pointer
// releases nothing (and answers a value-initialised result).
template <typename Function>
struct ReleasedThrough {
  Function release = nullptr;

  template <typename Handle>
  auto operator()(Handle handle) const {
    using Result = decltype(release(handle));
    if (release == nullptr) return Result();
    return release(handle);
  }
};

template <typename Handle, typename Releaser>
class ScopedHandle {
 public:
  using Result = std::invoke_result_t<const Releaser&, Handle>;

  ScopedHandle() = default;
  // Nothing held, as a null pointer reads where the handle is a pointer.
  ScopedHandle(std::nullptr_t)
    requires std::is_pointer_v<Handle>
  {}
  explicit ScopedHandle(Releaser releaser) : releaser_(std::move(releaser)) {}
  explicit ScopedHandle(Handle handle, Releaser releaser = Releaser())
      : handle_(handle), releaser_(std::move(releaser)) {}
  ~ScopedHandle() { reset(); }

  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ScopedHandle(ScopedHandle&& other) noexcept
      : handle_(other.release()), releaser_(std::move(other.releaser_)) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) {
      reset(other.release());
      releaser_ = std::move(other.releaser_);
    }
    return *this;
  }

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != Handle(); }
  auto operator->() const
    requires std::is_pointer_v<Handle>
  {
    return handle_;
  }
  friend bool operator==(const ScopedHandle& held, std::nullptr_t)
    requires std::is_pointer_v<Handle>
  {
    return held.handle_ == nullptr;
  }

  // Where a C function writes a new handle; what was held is released first.
  Handle* out() {
    reset();
    return &handle_;
  }
  // Gives the handle up without releasing it.
  Handle release() { return std::exchange(handle_, Handle()); }
  // Releases what is held (its result ignored) and takes `handle`.
  void reset(Handle handle = Handle()) {
    const Handle old = std::exchange(handle_, handle);
    if (old != Handle()) releaser_(old);
  }
  // Releases now and answers the release's result; a value-initialised
  // result when nothing was held.
  Result close() {
    if (handle_ == Handle()) return Result();
    return releaser_(release());
  }

  const Releaser& releaser() const { return releaser_; }

 private:
  Handle handle_ = Handle();
  [[no_unique_address]] Releaser releaser_ = Releaser();
};

// Calls `open(&handle)`, a C call that writes a handle and answers 0 on
// success (SKF, PKCS#11); `held` takes the written handle only then, so a
// failed call leaves nothing to release. Answers the call's result.
template <typename Handle, typename Releaser, typename Open>
auto HoldOpened(ScopedHandle<Handle, Releaser>& held, Open&& open) {
  Handle handle = Handle();
  const auto result = open(&handle);
  if (result == 0) held.reset(handle);
  return result;
}

}  // namespace platform
