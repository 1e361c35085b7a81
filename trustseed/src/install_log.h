// The installers' log: one process-wide file, opened at start and closed at
// the end. Each line is
//   '<yyyy-mm-dd hh:mm:ss.mmm>' <level> <number, at least 5 wide> <tag> '<message>'\r\n
// in local time, written in GBK (code page 936) with one write, so that a
// child process that inherited the file appends whole lines too. A file of
// 10240 KiB or more at start is started anew; the file is 0600 and a link in
// its place is refused. Without an open log every line is dropped.
#pragma once

#include <string>

namespace trustseed {

enum LogLevel { kLevelN = 0, kLevelW = 1, kLevelE = 2 };

// What opening or writing the log reports, a vocabulary of its own. No
// caller acts on it: without a log the installation runs on.
enum class LogStatus : int {
  kOk = 0,
  kPathTooLong = -10000,  // a path of PATH_MAX bytes or more
  kNoPath = -10001,       // an empty path
  kCannotOpen = -10038,   // the file cannot be opened, replaced or created
  kBadLevel = -10041,     // a level other than kLevelN, kLevelW and kLevelE
};

// Opens (or creates) the log.
LogStatus OpenLogFile(const std::string& path);
// kOk, or kBadLevel (nothing written). Texts are UTF-8; they are converted to
// GBK when written.
LogStatus WriteLogLine(int level, long number, const std::string& tag, const std::string& message);
// The open log's descriptor, or -1.
int LogHandleValue();
void CloseLogFile();

}  // namespace trustseed
