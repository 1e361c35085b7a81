// How refused requests reach the log: at a bounded rate, so that a caller
// who sends refusal after refusal cannot flush the log ring. Of the
// refusals of each second the first kWholeRefusalsPerSecond are logged
// whole, one line each; the rest are only counted, and their count goes out
// as one summary line once that second is over (at the next refusal, or when
// Flush is called: the listener calls it while it waits and when it stops).
// The texts a refused request brings (its path, its page origin) are cut to
// kRefusedTextBytes in its line. Safe to call from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "service/log_file.h"

constexpr int kWholeRefusalsPerSecond = 3;
constexpr size_t kRefusedTextBytes = 256;

class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;

  // Lines go to `log` (the process-wide log when null).
  explicit RefusalLog(CLogFile* log = nullptr) : log_(log) {}

  // One refused request; `message` is its whole line, built from texts cut
  // with CutRefusedText. True when it was logged whole, false when counted.
  bool Refused(std::string_view message, Clock::time_point now = Clock::now());
  // Writes the summary of a second that is over; with `all`, of the second
  // that is still running too (at the end).
  void Flush(bool all = false, Clock::time_point now = Clock::now());

 private:
  // Writes the count of the current second, if any, and starts a new one.
  void WriteSummary(Clock::time_point now);
  CLogFile* Log() const { return log_ ? log_ : GetLogFile(); }

  CLogFile* log_;
  std::mutex mutex_;
  Clock::time_point secondStart_{};
  int whole_ = 0;         // refusals logged whole in the current second
  long long counted_ = 0; // refusals only counted in it
};

// A text a refused request brought, escaped for the log and cut to
// kRefusedTextBytes (with a marker saying how much was left out).
std::string CutRefusedText(std::string_view text);

// The process-wide refusal log.
RefusalLog& GetRefusalLog();
