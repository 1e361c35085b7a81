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

// Every write lands at the file's end, wherever others left it.
int OpenForAppend(const std::string& name, bool truncate) {
  int flags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (truncate ? O_TRUNC : 0);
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

std::string EscapeForLog(std::string_view text, size_t maxBytes) {
  std::string out;
  out.reserve(text.size() < maxBytes ? text.size() : maxBytes);
  size_t used = 0;
  for (; used < text.size(); ++used) {
    const unsigned char c = static_cast<unsigned char>(text[used]);
    char escaped[5] = {};
    if (c == '\r') {
      std::memcpy(escaped, "\\r", 2);
    } else if (c == '\n') {
      std::memcpy(escaped, "\\n", 2);
    } else if (c == '\t') {
      std::memcpy(escaped, "\\t", 2);
    } else if (c < 0x20 || c == 0x7f) {
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
    } else {
      escaped[0] = static_cast<char>(c);
    }
    const size_t length = std::strlen(escaped);
    if (out.size() + length > maxBytes) break;
    out.append(escaped, length);
  }
  if (used < text.size()) out += "...[" + std::to_string(text.size() - used) + " bytes cut]";
  return out;
}

CLogFile::CLogFile(int maxKilobytes, int fileCount)
    : maxKilobytes_(maxKilobytes > 0 ? maxKilobytes : 1024), fileCount_(fileCount > 0 ? fileCount : 100) {}

CLogFile::~CLogFile() { Close(); }

std::string CLogFile::FileName(int index) const { return basePath_ + std::to_string(index); }

std::string CLogFile::CurrentFileName() const {
  return basePath_.empty() || currentIndex_ < 0 ? std::string() : FileName(currentIndex_);
}

LogStatus CLogFile::SetPath(const char* path) {
  if (!path || !*path) return LogStatus::kPathEmpty;
  if (std::strlen(path) > kMaxBasePath) return LogStatus::kPathTooLong;
  Close();
  basePath_ = path;
  lastWritten_ = -1;
  currentIndex_ = -1;
  EnsureFolderOf(basePath_);
  return LogStatus::kOk;
}

void CLogFile::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  openIndex_ = -1;
  openName_.clear();
}

bool CLogFile::Adopt(int fd, int index) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  openIndex_ = index;
  openName_ = FileName(index);
  openDevice_ = st.st_dev;
  openInode_ = st.st_ino;
  bytesInFile_ = st.st_size;
  return true;
}

bool CLogFile::OpenFileStillNamed() const {
  struct stat st {};
  return lstat(openName_.c_str(), &st) == 0 && st.st_dev == openDevice_ && st.st_ino == openInode_;
}

LogStatus CLogFile::OpenLatest(int fileCount) {
  if (fileCount > 0) fileCount_ = fileCount;
  Close();
  if (basePath_.empty()) return LogStatus::kPathEmpty;
  int newest = -1;
  struct timespec newestTime {};
  for (int i = 0; i < fileCount_; ++i) {
    std::string name = FileName(i);
    struct stat st {};
    if (lstat(name.c_str(), &st) != 0) {
      if (i == 0) {
        int fd = OpenForAppend(name, true);
        if (fd < 0) return LogStatus::kFileOpenFailed;
        if (!Adopt(fd, 0)) return LogStatus::kFileSizeFailed;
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
  if (newest < 0) return LogStatus::kFileOpenFailed;
  if (fd_ < 0) {
    int fd = OpenForAppend(FileName(newest), false);
    if (fd < 0) return LogStatus::kFileOpenFailed;
    if (!Adopt(fd, newest)) return LogStatus::kFileSizeFailed;
  }
  currentIndex_ = openIndex_;
  nextIndex_ = (newest + 1) % fileCount_;
  return LogStatus::kOk;
}

void CLogFile::ReopenCurrent() {
  if (currentIndex_ < 0) {
    OpenLatest(0);
    return;
  }
  // The file is known: no scan of the ring. A file that was deleted or
  // moved away is started anew under its name.
  int fd = OpenForAppend(FileName(currentIndex_), false);
  if (fd < 0 || !Adopt(fd, currentIndex_)) OpenLatest(0);
}

LogStatus CLogFile::RotateToNext() {
  Close();
  int fd = OpenForAppend(FileName(nextIndex_), true);
  if (fd < 0) return LogStatus::kFileOpenFailed;
  if (!Adopt(fd, nextIndex_)) return LogStatus::kFileSizeFailed;
  currentIndex_ = openIndex_;
  nextIndex_ = (nextIndex_ + 1) % fileCount_;
  return LogStatus::kOk;
}

LogStatus CLogFile::Write(LogLevel logLevel, int code, std::string_view tag, std::string_view message) {
  const int level = static_cast<int>(logLevel);
  if (level < static_cast<int>(minLevel_)) return LogStatus::kOk;
  // The file stays open between lines; one look at its name tells whether it
  // was deleted, moved or replaced meanwhile, and then it is opened anew.
  if (fd_ >= 0 && !OpenFileStillNamed()) Close();
  if (fd_ < 0) ReopenCurrent();
  if (level > static_cast<int>(LogLevel::kError)) {
    Close();
    return LogStatus::kLevelInvalid;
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
    return LogStatus::kOk;  // no file could be opened: the line is lost
  }
  std::string text(line.data(), static_cast<size_t>(length));
  int64_t limit = static_cast<int64_t>(maxKilobytes_) * 1024;
  if (bytesInFile_ + static_cast<int64_t>(text.size()) > limit) {
    const LogStatus rc = RotateToNext();
    if (rc != LogStatus::kOk) {
      Close();
      return rc;
    }
  }
  if (platform::WriteAll(fd_, text)) {
    bytesInFile_ += static_cast<int64_t>(text.size());
    lastWritten_ = openIndex_;
  }
  return LogStatus::kOk;
}

CLogFile* GetLogFile() {
  static CLogFile* log = new CLogFile();
  return log;
}

namespace {
// Created by static initialisation, before main runs.
[[maybe_unused]] CLogFile* const g_logAtStart = GetLogFile();
}  // namespace
