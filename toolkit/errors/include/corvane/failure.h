// The one failure type of the toolkit and the operations: one of the
// system's codes (error_codes.h), a text for the log (never for the answer)
// and, where a platform call failed, that call's system error. A failing
// step throws it; the operation's handler catches it once and answers the
// code. std::bad_alloc stands for ErrorCode::kNoMemory wherever a code is
// taken from an exception.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include "corvane/error_codes.h"

namespace corvane {

class Failure : public std::runtime_error {
 public:
  Failure(ErrorCode code, const std::string& text, std::uint32_t systemError = 0)
      : std::runtime_error(text), code_(code), systemError_(systemError) {}
  ErrorCode code() const { return code_; }
  int value() const { return CodeValue(code_); }
  // The failed platform call's error code, 0 when there was none.
  std::uint32_t systemError() const { return systemError_; }

 private:
  ErrorCode code_;
  std::uint32_t systemError_;
};

[[noreturn]] inline void Fail(ErrorCode code, const std::string& text, std::uint32_t systemError = 0) {
  throw Failure(code, text, systemError);
}

// Runs the steps; 0 when they return, the failure's value when they throw a
// Failure, kNoMemory's for std::bad_alloc. Other exceptions pass.
template <class Steps>
int CodeOf(Steps&& steps) {
  try {
    steps();
    return 0;
  } catch (const Failure& failure) {
    return failure.value();
  } catch (const std::bad_alloc&) {
    return CodeValue(ErrorCode::kNoMemory);
  }
}

}  // namespace corvane
