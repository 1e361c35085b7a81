#include "service/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/known_folders.h"
#include "platform/local_time.h"

namespace {

constexpr size_t kMaxBasePath = 255;
const char kLevelLetters[] = {'D', 'N', 'W', 'E'};

int OpenForAppend(const std::string& name, bool truncate) {
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (truncate ? O_TRUNC : 0);
  int fd = open(name.c_str(), flags, 0600);
  if (fd >= 0) fchmod(fd, 0600);
  return fd;
}

void EnsureFolderOf(const std::string& basePath) {
  size_t slash = basePath.rfind('/');
  if (slash != std::string::npos && slash > 0) platform::EnsurePrivateDir(basePath.substr(0, slash));
}

bool Later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

bool Same(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

std::string EscapeForLog(const char* text) {
  std::string out;
  if (!text) return out;
  for (const char* p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

CLogFile::CLogFile(int maxKilobytes, int fileCount)
    : maxKilobytes_(maxKilobytes > 0 ? maxKilobytes : 1024), fileCount_(fileCount > 0 ? fileCount : 100) {}

CLogFile::~CLogFile() { Close(); }

std::string CLogFile::FileName(int index) const { return basePath_ + std::to_string(index); }

int CLogFile::SetPath(const char* path) {
  if (!path || !*path) return kLogPathEmpty;
  if (std::strlen(path) > kMaxBasePath) return kLogPathTooLong;
  Close();
  basePath_ = path;
  lastWritten_ = -1;
  EnsureFolderOf(basePath_);
  return 0;
}

int CLogFile::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  openIndex_ = -1;
  return 0;
}

int CLogFile::OpenLatest(int fileCount) {
  if (fileCount > 0) fileCount_ = fileCount;
  Close();
  if (basePath_.empty()) return kLogPathEmpty;
  int newest = -1;
  struct timespec newestTime {};
  for (int i = 0; i < fileCount_; ++i) {
    std::string name = FileName(i);
    struct stat st {};
    if (lstat(name.c_str(), &st) != 0) {
      if (i == 0) {
        int fd = OpenForAppend(name, true);
        if (fd < 0) return kLogFileOpenFailed;
        fd_ = fd;
        openIndex_ = 0;
        newest = 0;
        newestTime = {};
      }
      break;  // a gap ends the scan
    }
    // A later file wins only when strictly newer; of equally new files the
    // one this log wrote last wins, so a file that was just started is never
    // mistaken for an older one and emptied by the next rotation.
    bool take = newest < 0 || Later(st.st_mtim, newestTime) ||
                (Same(st.st_mtim, newestTime) && i == lastWritten_);
    if (take) {
      newest = i;
      newestTime = st.st_mtim;
    }
  }
  if (newest < 0) return kLogFileOpenFailed;
  if (fd_ < 0) {
    int fd = OpenForAppend(FileName(newest), false);
    if (fd < 0) return kLogFileOpenFailed;
    fd_ = fd;
    openIndex_ = newest;
  }
  struct stat st {};
  if (fstat(fd_, &st) != 0) {
    Close();
    return kLogFileSizeFailed;
  }
  if (lseek(fd_, 0, SEEK_END) < 0) {
    Close();
    return kLogFileInfoFailed;
  }
  bytesInFile_ = st.st_size;
  nextIndex_ = (newest + 1) % fileCount_;
  return 0;
}

int CLogFile::RotateToNext() {
  Close();
  int fd = OpenForAppend(FileName(nextIndex_), true);
  if (fd < 0) return kLogFileOpenFailed;
  fd_ = fd;
  openIndex_ = nextIndex_;
  nextIndex_ = (nextIndex_ + 1) % fileCount_;
  bytesInFile_ = 0;
  return 0;
}

int CLogFile::Write(LogLevel logLevel, int code, const char* tag, const char* message) {
  const int level = static_cast<int>(logLevel);
  if (level < static_cast<int>(minLevel_)) return 0;
  if (fd_ < 0) OpenLatest(0);
  if (level > static_cast<int>(LogLevel::kError)) {
    Close();
    return kLogLevelInvalid;
  }
  SYSTEMTIME now{};
  GetLocalTime(&now);
  std::string safeTag = EscapeForLog(tag);
  std::string safeMessage = EscapeForLog(message);
  std::vector<char> line(safeTag.size() + safeMessage.size() + 500);
  int length = std::snprintf(line.data(), line.size(),
                             "'%4.4d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d.%3.3d' %c %5d %s '%s'%s",
                             now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                             now.wMilliseconds, kLevelLetters[level < 0 ? 0 : level], code,
                             safeTag.c_str(), safeMessage.c_str(), "\r\n");
  if (length < 0 || fd_ < 0) {
    Close();
    return 0;  // no file could be opened: the line is lost
  }
  std::string text(line.data(), static_cast<size_t>(length));
  int64_t limit = static_cast<int64_t>(maxKilobytes_) * 1024;
  if (bytesInFile_ + static_cast<int64_t>(text.size()) > limit) {
    int rc = RotateToNext();
    if (rc != 0) {
      Close();
      return rc;
    }
  }
  if (platform::WriteAll(fd_, text)) {
    bytesInFile_ += static_cast<int64_t>(text.size());
    lastWritten_ = openIndex_;
  }
  Close();
  return 0;
}

CLogFile* GetLogFile() {
  static CLogFile* log = new CLogFile();
  return log;
}

namespace {
// Created by static initialisation, before main runs.
[[maybe_unused]] CLogFile* const g_logAtStart = GetLogFile();
}  // namespace
