#include "service/refusal_log.h"

namespace {

constexpr std::chrono::seconds kSecond{1};

}  // namespace

bool RefusalLog::Refused(std::string_view message, Clock::time_point now) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (now - secondStart_ >= kSecond) WriteSummary(now);
  if (whole_ < kWholeRefusalsPerSecond) {
    ++whole_;
    Log()->Write(LogLevel::kWarning, 0, kServiceTag, message);
    return true;
  }
  ++counted_;
  return false;
}

void RefusalLog::Flush(bool all, Clock::time_point now) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (all || now - secondStart_ >= kSecond) WriteSummary(now);
}

void RefusalLog::WriteSummary(Clock::time_point now) {
  if (counted_ > 0) {
    const std::string message = "refused " + std::to_string(counted_) +
                                " more requests within one second, not logged one by one";
    Log()->Write(LogLevel::kWarning, 0, kServiceTag, message);
  }
  secondStart_ = now;
  whole_ = 0;
  counted_ = 0;
}

std::string CutRefusedText(std::string_view text) { return EscapeForLog(text, kRefusedTextBytes); }

RefusalLog& GetRefusalLog() {
  static RefusalLog* log = new RefusalLog();
  return *log;
}
