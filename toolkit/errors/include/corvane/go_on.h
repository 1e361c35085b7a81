// Whether the work of a request should go on. Work that runs in steps (a
// file read piece by piece) calls GoOnCheck::BetweenSteps between its steps;
// the check throws RequestAbandoned once nobody waits for the work any more:
// the request's client has closed its connection, or the service is
// stopping. RequestAbandoned is not a corvane::Failure: no handler answers
// it, it passes every catch of a Failure up to the connection, which closes
// without an answer and logs one line. Whoever catches it to clean up (a
// half-written file) throws it on.
// AlwaysGoOn() is the check of work that no connection waits for.
#pragma once

#include <exception>

namespace corvane {

class RequestAbandoned : public std::exception {
 public:
  enum class Why { kClientLeft, kServiceStopping };
  explicit RequestAbandoned(Why why) : why_(why) {}
  Why why() const { return why_; }
  const char* what() const noexcept override {
    return why_ == Why::kClientLeft ? "its client closed the connection" : "the service is stopping";
  }

 private:
  Why why_;
};

class GoOnCheck {
 public:
  virtual ~GoOnCheck() = default;
  // Returns when the work may go on; throws RequestAbandoned otherwise.
  // Cheap enough for every step: the check spaces out its own looks.
  virtual void BetweenSteps() = 0;
};

inline GoOnCheck& AlwaysGoOn() {
  struct Always final : GoOnCheck {
    void BetweenSteps() override {}
  };
  static Always always;
  return always;
}

}  // namespace corvane
