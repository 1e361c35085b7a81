// How the lines that callers can cause at will reach the log: at a bounded
// rate, so that a caller who refuses to behave, again and again, cannot
// flush the log ring. Two kinds are bounded, each on its own:
// - refused requests, one line each (at kWarning);
// - connections that end before a request is read (another account's,
//   closed before the handshake; one closed early, or whose handshake
//   failed), each with the few lines it wrote (ConnectionLog).
// Of each kind the first kWholePerSecond of every second are logged whole;
// the rest are only counted, and the counts of that second go out as one
// summary line once the second is over (at the next one, or when Flush is
// called: the listener calls it while it waits and when it stops).
// The texts a refused request brings (its path, its page origin) are cut to
// kRefusedTextBytes in its line. Safe to call from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "service/log_file.h"

constexpr int kWholePerSecond = 3;
constexpr size_t kRefusedTextBytes = 256;

// One line held back before it is written.
struct HeldLogLine {
  LogLevel level = LogLevel::kNotice;
  int code = 0;
  std::string tag;
  std::string message;
};

class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;

  // Lines go to `log` (the process-wide log when null).
  explicit RefusalLog(CLogFile* log = nullptr) : log_(log) {}

  // One refused request; `message` is its whole line, built from texts cut
  // with CutRefusedText. True when it was logged whole, false when counted.
  bool Refused(std::string_view message, Clock::time_point now = Clock::now());
  // One connection that ended before a request was read, with its lines
  // (none: nothing to log, nothing counted). True when they were written,
  // false when the connection was counted.
  bool ClosedBeforeRequest(const std::vector<HeldLogLine>& lines, Clock::time_point now = Clock::now());
  // Writes the summary of a second that is over; with `all`, of the second
  // that is still running too (at the end).
  void Flush(bool all = false, Clock::time_point now = Clock::now());

 private:
  // The whole-line allowance and the count of one kind in the current second.
  struct Tally {
    int whole = 0;
    long long counted = 0;
  };
  // Starts a new second when the current one is over; true when the caller
  // may log its event whole (then taken from `tally`'s allowance), false
  // when it was counted.
  bool Admit(Tally& tally, Clock::time_point now);
  // Writes the counts of the current second, if any, and starts a new one.
  void WriteSummary(Clock::time_point now);
  CLogFile* Log() const { return log_ ? log_ : GetLogFile(); }

  CLogFile* log_;
  std::mutex mutex_;
  Clock::time_point secondStart_{};
  Tally requests_;
  Tally connections_;
};

// A text a refused request brought, escaped for the log and cut to
// kRefusedTextBytes (with a marker saying how much was left out).
std::string CutRefusedText(std::string_view text);

// The process-wide refusal log.
RefusalLog& GetRefusalLog();
