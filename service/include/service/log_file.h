// The one log of sealhost. Lines go into a ring of up to 100 files named by
// a base path and a number (0 to 99), each at most 1024 KB; the current file
// is opened and closed for every line, so logs can be read, copied or
// deleted while the service runs. Each line reads
//   'YYYY-MM-DD hh:mm:ss.mmm' L code tag 'message'\r\n
// with L the letter of its level (log_level.h). Lines below the minimum
// level (kNotice, or kDebug in debug mode) are dropped. Control characters in the tag or the
// message are written escaped (\r, \n, \t, \xHH), so no caller can forge a
// line. Files are created 0600; the folder of the base path 0700.
#pragma once

#include <cstdint>
#include <string>

#include "service/log_level.h"

// The tag of the service's own lines.
constexpr const char kServiceTag[] = "CorvanePellaryQDX";

// Result codes of the log object.
constexpr int kLogFileOpenFailed = -10038;
constexpr int kLogFileSizeFailed = -10039;
constexpr int kLogFileInfoFailed = -10040;
constexpr int kLogLevelInvalid = -10041;
constexpr int kLogFileCloseFailed = -10042;
constexpr int kLogPathTooLong = -20000;
constexpr int kLogPathEmpty = -20001;

class CLogFile {
 public:
  // `maxKilobytes` bounds each file (1024 in the service; tests pass less).
  explicit CLogFile(int maxKilobytes = 1024, int fileCount = 100);
  ~CLogFile();
  CLogFile(const CLogFile&) = delete;
  CLogFile& operator=(const CLogFile&) = delete;

  // Writes one line; 0, or a negative code above. Never throws.
  int Write(LogLevel level, int code, const char* tag, const char* message);
  // 0, kLogPathEmpty for a null or empty path, kLogPathTooLong beyond 255
  // characters (the base path then stays as it was).
  int SetPath(const char* path);
  void SetMinLevel(LogLevel level) { minLevel_ = level; }
  LogLevel MinLevel() const { return minLevel_; }
  // Finds and opens the file to append to; a count above 0 replaces the
  // file count first.
  int OpenLatest(int fileCount);
  int Close();

  const std::string& BasePath() const { return basePath_; }
  // The file name of ring position `index`.
  std::string FileName(int index) const;

 private:
  int RotateToNext();
  int fd_ = -1;
  int openIndex_ = -1;       // number of the open file
  int maxKilobytes_;
  int64_t bytesInFile_ = 0;
  int fileCount_;
  int nextIndex_ = 0;
  int lastWritten_ = -1;     // number of the file that took the last line
  std::string basePath_;
  LogLevel minLevel_ = LogLevel::kNotice;
};

// The process-wide log, created before main runs and never destroyed.
CLogFile* GetLogFile();

// Escapes control characters for a log line (exposed for tests).
std::string EscapeForLog(const char* text);
