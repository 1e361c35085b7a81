#include "guarded_call.h"

#include <setjmp.h>
#include <signal.h>

#include <array>
#include <cstring>
#include <memory>
#include <utility>

namespace extension {
namespace {

template <std::size_t... I>
int InvokeWithWords(void* function, const std::uintptr_t* words, std::index_sequence<I...>) {
  using Fn = int (*)(decltype((void)I, std::uintptr_t{})...);
  return reinterpret_cast<Fn>(function)(words[I]...);
}

using Invoker = int (*)(void*, const std::uintptr_t*);

template <std::size_t... N>
constexpr std::array<Invoker, sizeof...(N)> MakeInvokers(std::index_sequence<N...>) {
  return {{[](void* f, const std::uintptr_t* w) { return InvokeWithWords(f, w, std::make_index_sequence<N>{}); }...}};
}

constexpr auto kInvokers = MakeInvokers(std::make_index_sequence<kMaxCallWords + 1>{});

constexpr std::array<int, 4> kFaultSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE};

thread_local sigjmp_buf* t_guard = nullptr;

void OnFault(int signal, siginfo_t*, void*) {
  if (t_guard != nullptr) siglongjmp(*t_guard, signal);
  // A fault outside a guarded call: let the default action end the process
  // when the faulting instruction runs again.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
}

// Installs the fault handlers and an alternate signal stack (so that a
// stack overflow in the callee can be caught too) for its lifetime.
class FaultHandlers {
 public:
  FaultHandlers() : stack_(new char[kStackBytes]) {
    stack_t alternate{};
    alternate.ss_sp = stack_.get();
    alternate.ss_size = kStackBytes;
    haveStack_ = sigaltstack(&alternate, &previousStack_) == 0;
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kFaultSignals.size(); ++i) sigaction(kFaultSignals[i], &action, &previous_[i]);
  }
  ~FaultHandlers() {
    for (std::size_t i = 0; i < kFaultSignals.size(); ++i) sigaction(kFaultSignals[i], &previous_[i], nullptr);
    if (haveStack_) sigaltstack(&previousStack_, nullptr);
  }
  FaultHandlers(const FaultHandlers&) = delete;
  FaultHandlers& operator=(const FaultHandlers&) = delete;

 private:
  static constexpr std::size_t kStackBytes = 256 * 1024;
  std::unique_ptr<char[]> stack_;
  stack_t previousStack_{};
  bool haveStack_ = false;
  std::array<struct sigaction, kFaultSignals.size()> previous_{};
};

// Kept apart from CallGuarded so that nothing with a destructor lives in the
// frame that sigsetjmp returns into twice.
bool RunUnderGuard(Invoker invoker, void* function, const std::uintptr_t* words, int* result) {
  sigjmp_buf guard;
  sigjmp_buf* volatile previous = t_guard;
  if (sigsetjmp(guard, 1) != 0) {
    t_guard = previous;
    return false;
  }
  t_guard = &guard;
  *result = invoker(function, words);
  t_guard = previous;
  return true;
}

}  // namespace

std::optional<int> CallGuarded(void* function, std::span<const std::uintptr_t> words) {
  if (function == nullptr || words.size() > kMaxCallWords) return std::nullopt;
  std::array<std::uintptr_t, kMaxCallWords> padded{};
  if (!words.empty()) std::memcpy(padded.data(), words.data(), words.size() * sizeof(std::uintptr_t));
  FaultHandlers handlers;
  int result = 0;
  sigjmp_buf* const outer = t_guard;
  bool finished = false;
  try {
    finished = RunUnderGuard(kInvokers[words.size()], function, padded.data(), &result);
  } catch (...) {
    t_guard = outer;  // an exception out of the callee left the guard of a frame that is gone
    throw;
  }
  if (!finished) return std::nullopt;
  return result;
}

}  // namespace extension
