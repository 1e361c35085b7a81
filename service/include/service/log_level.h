// The levels of sealhost's log lines, lowest first. A line is written when
// its level is at least the log's minimum: kNotice normally, kDebug when the
// service runs with debug logging. Each level has its letter in the line
// (D, N, W, E). Also the tag of the service's own lines.
#pragma once

enum class LogLevel : int {
  kDebug = 0,
  kNotice = 1,
  kWarning = 2,
  kError = 3,
};

// The tag of the service's own lines.
constexpr const char kServiceTag[] = "CorvanePellaryQDX";
