// The lines of one connection, held back until it has a request: a
// connection that ends before a request is read (another account's, closed
// early, a failed handshake, a head that never ended) is what a flood is
// made of, so its lines reach the log only through the refusal log's
// connection bound (refusal_log.h), as one event when the connection ends.
// Once the connection has a request in hand, what was held is written as it
// stands and later lines go straight to the log. Lines below the log's
// minimum level are dropped at once; at most kMaxHeldLines are held (the
// ones after are dropped, the connection is counted all the same). Used by
// one thread at a time.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "service/log_file.h"
#include "service/refusal_log.h"

constexpr size_t kMaxHeldLines = 8;

class ConnectionLog {
 public:
  // Lines go to `log` and, before a request, through `bound` (the
  // process-wide ones when null).
  explicit ConnectionLog(CLogFile* log = nullptr, RefusalLog* bound = nullptr);
  // A connection without a request ends here: its lines go to the bound.
  ~ConnectionLog();
  ConnectionLog(const ConnectionLog&) = delete;
  ConnectionLog& operator=(const ConnectionLog&) = delete;

  void Write(LogLevel level, int code, std::string_view tag, std::string_view message);
  // The connection has a request in hand.
  void RequestInHand();

 private:
  CLogFile* Log() const { return log_ ? log_ : GetLogFile(); }

  CLogFile* log_;
  RefusalLog* bound_;
  bool requestInHand_ = false;
  std::vector<HeldLogLine> held_;
};
