#include "install_log.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/code_page.h"
#include "platform/local_time.h"

namespace trustseed {
namespace {

constexpr off_t kSizeLimitKiB = 10240;
int g_log = -1;

int OpenFlags() { return O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW; }

}  // namespace

LogStatus OpenLogFile(const std::string& path) {
  if (path.empty()) return LogStatus::kNoPath;
  if (path.size() >= PATH_MAX) return LogStatus::kPathTooLong;
  CloseLogFile();
  int fd = open(path.c_str(), OpenFlags());
  if (fd >= 0) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return LogStatus::kCannotOpen;
    }
    if (st.st_size < kSizeLimitKiB * 1024) {
      g_log = fd;
      return LogStatus::kOk;
    }
    close(fd);
    if (unlink(path.c_str()) != 0) return LogStatus::kCannotOpen;
  } else if (errno != ENOENT) {
    return LogStatus::kCannotOpen;
  }
  fd = open(path.c_str(), OpenFlags() | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return LogStatus::kCannotOpen;
  g_log = fd;
  return LogStatus::kOk;
}

LogStatus WriteLogLine(int level, long number, const std::string& tag, const std::string& message) {
  static const char* const kLetters[] = {"N", "W", "E"};
  if (level < kLevelN || level > kLevelE) return LogStatus::kBadLevel;
  if (g_log < 0) return LogStatus::kOk;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "'%4.4d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d.%3.3d' %s %5ld ", now.wYear,
                now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
                kLetters[level], number);
  std::string line = stamp + tag + " '" + message + "'\r\n";
  std::string gbk;
  if (!platform::ConvertCodePage(CP_UTF8, CP_GBK, line, gbk)) gbk = line;
  // Write errors are ignored: the log never stops an installation.
  size_t done = 0;
  while (done < gbk.size()) {
    ssize_t n = write(g_log, gbk.data() + done, gbk.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return LogStatus::kOk;
}

int LogHandleValue() { return g_log; }

void CloseLogFile() {
  if (g_log >= 0) close(g_log);
  g_log = -1;
}

}  // namespace trustseed
