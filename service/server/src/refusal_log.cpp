#include "service/refusal_log.h"

namespace {

constexpr std::chrono::seconds kSecond{1};

}  // namespace

bool RefusalLog::Admit(Tally& tally, Clock::time_point now) {
  if (now - secondStart_ >= kSecond) WriteSummary(now);
  if (tally.whole < kWholePerSecond) {
    ++tally.whole;
    return true;
  }
  ++tally.counted;
  return false;
}

bool RefusalLog::Refused(std::string_view message, Clock::time_point now) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!Admit(requests_, now)) return false;
  Log()->Write(LogLevel::kWarning, 0, kServiceTag, message);
  return true;
}

bool RefusalLog::ClosedBeforeRequest(const std::vector<HeldLogLine>& lines, Clock::time_point now) {
  if (lines.empty()) return true;
  std::lock_guard<std::mutex> hold(mutex_);
  if (!Admit(connections_, now)) return false;
  for (const HeldLogLine& line : lines) Log()->Write(line.level, line.code, line.tag, line.message);
  return true;
}

void RefusalLog::Flush(bool all, Clock::time_point now) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (all || now - secondStart_ >= kSecond) WriteSummary(now);
}

void RefusalLog::WriteSummary(Clock::time_point now) {
  std::string counts;
  if (requests_.counted > 0) counts = "refused " + std::to_string(requests_.counted) + " more requests";
  if (connections_.counted > 0) {
    counts += (counts.empty() ? "" : " and ") + std::string("closed ") + std::to_string(connections_.counted) +
              " more connections before their request";
  }
  if (!counts.empty()) {
    Log()->Write(requests_.counted > 0 ? LogLevel::kWarning : LogLevel::kNotice, 0, kServiceTag,
                 counts + " within one second, not logged one by one");
  }
  secondStart_ = now;
  requests_ = {};
  connections_ = {};
}

std::string CutRefusedText(std::string_view text) { return EscapeForLog(text, kRefusedTextBytes); }

RefusalLog& GetRefusalLog() {
  static RefusalLog* log = new RefusalLog();
  return *log;
}
