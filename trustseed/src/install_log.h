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

constexpr int kLogNoPath = -10001;
constexpr int kLogPathTooLong = -10000;
constexpr int kLogCannotOpen = -10038;
constexpr int kLogBadLevel = -10041;

// Opens (or creates) the log; 0 or one of the codes above.
int OpenLogFile(const std::string& path);
// 0, or kLogBadLevel for a level other than 0, 1 and 2 (nothing written).
// Texts are UTF-8; they are converted to GBK when written.
int WriteLogLine(int level, long number, const std::string& tag, const std::string& message);
// The open log's descriptor, or -1.
int LogHandleValue();
void CloseLogFile();

}  // namespace trustseed
