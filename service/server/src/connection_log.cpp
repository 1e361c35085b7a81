#include "service/connection_log.h"

#include <string>

ConnectionLog::ConnectionLog(CLogFile* log, RefusalLog* bound) : log_(log), bound_(bound) {}

ConnectionLog::~ConnectionLog() {
  if (requestInHand_ || held_.empty()) return;
  try {
    (bound_ ? *bound_ : GetRefusalLog()).ClosedBeforeRequest(held_);
  } catch (...) {
    // A log that cannot take the lines never stops the connection's end.
  }
}

void ConnectionLog::Write(LogLevel level, int code, std::string_view tag, std::string_view message) {
  if (requestInHand_) {
    Log()->Write(level, code, tag, message);
    return;
  }
  if (level < Log()->MinLevel() || held_.size() >= kMaxHeldLines) return;
  try {
    held_.push_back(HeldLogLine{level, code, std::string(tag), std::string(message)});
  } catch (...) {
    // As the log itself: a line that cannot be kept never stops the caller.
  }
}

void ConnectionLog::RequestInHand() {
  if (requestInHand_) return;
  requestInHand_ = true;
  for (const HeldLogLine& line : held_) Log()->Write(line.level, line.code, line.tag, line.message);
  held_.clear();
}
