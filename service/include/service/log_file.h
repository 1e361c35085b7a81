// The one log of sealhost. Lines go into a ring of up to 100 files named by
// a base path and a number (0 to 99), each at most 1024 KB. The current file
// stays open (append-only) between lines, and logs can still be read, copied,
// moved or deleted while the service runs: before each line one lstat of
// its name checks that the name still leads to the open file, and when it
// does not, the file is opened (or created) anew under that name. The ring
// is scanned for the newest file once (at the first line after SetPath);
// afterwards the log keeps its current file and that file's size in memory
// and only moves on when a line would not fit. Each line reads
//   'YYYY-MM-DD hh:mm:ss.mmm' L code tag 'message'\r\n
// with L the letter of its level (log_level.h). Lines below the minimum
// level (kNotice, or kDebug in debug mode) are dropped. Control characters
// in the tag or the message (NUL included) are written escaped (\r, \n, \t,
// \xHH), so no caller can forge or cut a line. The escaped tag and message
// are each cut to kMaxLogFieldBytes with a marker saying how much was left
// out, so no single line can outgrow a file or flush the ring. Files are created 0600; the folder of the base path 0700.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "service/log_level.h"

// The longest escaped tag or message a line carries.
constexpr size_t kMaxLogFieldBytes = 4096;

// What the log object reports, a vocabulary of its own: no answer carries
// these, and a failing log never stops its caller.
enum class LogStatus : int {
  kOk = 0,
  kFileOpenFailed = -10038,  // a file of the ring cannot be opened or created
  kFileSizeFailed = -10039,  // the opened file cannot be looked at
  kLevelInvalid = -10041,    // a level above kError
  kPathTooLong = -20000,     // a base path beyond 255 characters
  kPathEmpty = -20001,       // no base path, or an empty one
};

class CLogFile {
 public:
  // `maxKilobytes` bounds each file (1024 in the service; tests pass less).
  explicit CLogFile(int maxKilobytes = 1024, int fileCount = 100);
  ~CLogFile();
  CLogFile(const CLogFile&) = delete;
  CLogFile& operator=(const CLogFile&) = delete;

  // Writes one line; kOk, or what failed. Never throws.
  LogStatus Write(LogLevel level, int code, std::string_view tag, std::string_view message);
  // kOk, kPathEmpty for a null or empty path, kPathTooLong beyond 255
  // characters (the base path then stays as it was).
  LogStatus SetPath(const char* path);
  void SetMinLevel(LogLevel level) { minLevel_ = level; }
  LogLevel MinLevel() const { return minLevel_; }
  // Finds and opens the file to append to; a count above 0 replaces the
  // file count first.
  LogStatus OpenLatest(int fileCount);
  void Close();

  const std::string& BasePath() const { return basePath_; }
  // The file name of ring position `index`.
  std::string FileName(int index) const;
  // The file the last line went to; empty before the first line or when
  // nothing is logged.
  std::string CurrentFileName() const;

 private:
  LogStatus RotateToNext();
  void ReopenCurrent();
  // Takes `fd` (file `index` of the ring) as the open file, with its size;
  // false (fd closed) when it cannot be looked at.
  bool Adopt(int fd, int index);
  // Whether the open file's name still leads to that same file.
  bool OpenFileStillNamed() const;
  int fd_ = -1;
  int openIndex_ = -1;       // number of the open file
  int maxKilobytes_;
  int64_t bytesInFile_ = 0;
  int fileCount_;
  int nextIndex_ = 0;
  int lastWritten_ = -1;     // number of the file that took the last line
  int currentIndex_ = -1;    // the file lines go to, once known
  std::string basePath_;
  std::string openName_;     // the name of the open file
  dev_t openDevice_ = 0;     // and its identity
  ino_t openInode_ = 0;
  LogLevel minLevel_ = LogLevel::kNotice;
};

// The process-wide log, created before main runs and never destroyed.
CLogFile* GetLogFile();

// Escapes control characters for a log line and cuts the result to
// `maxBytes` plus a marker "...[N bytes cut]" (exposed for tests).
std::string EscapeForLog(std::string_view text, size_t maxBytes = kMaxLogFieldBytes);
