#include "toolkit/page_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "corvane/failure.h"
#include "platform/code_page.h"

namespace toolkit {

FileHandle::~FileHandle() {
  if (fd_ >= 0) close(fd_);
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

std::string FileSystemPathOf(const std::string& ansiPath) {
  std::string converted;
  if (platform::ResolveCodePage(CP_ACP) != CP_UTF8 &&
      platform::ConvertCodePage(CP_ACP, CP_UTF8, ansiPath, converted)) {
    return converted;
  }
  return ansiPath;
}

FileHandle OpenRegularFileForReading(const std::string& ansiPath, PageFileOpen* result) {
  if (result != nullptr) *result = PageFileOpen::kNotOpened;
  const std::string path = FileSystemPathOf(ansiPath);
  if (path.empty() || path.find('\0') != std::string::npos) return FileHandle();
  FileHandle file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.is_open()) {
    if (result != nullptr && (errno == EACCES || errno == EPERM)) *result = PageFileOpen::kAccessDenied;
    return FileHandle();
  }
  struct stat info;
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return FileHandle();
  const int flags = fcntl(file.get(), F_GETFL);
  if (flags >= 0) fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  if (result != nullptr) *result = PageFileOpen::kOpened;
  return file;
}

void ReadFileInSteps(int fd, const std::function<void(ByteView)>& consume) {
  std::vector<std::uint8_t> buffer(kFileReadStep);
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      corvane::Fail(corvane::ErrorCode::kFileReadFailed, "file read failed");
    }
    if (got == 0) return;
    consume(ByteView(buffer.data(), static_cast<std::size_t>(got)));
  }
}

}  // namespace toolkit
