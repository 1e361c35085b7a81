#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "corvane/failure.h"

#include "platform/code_page.h"
#include "toolkit/digest_functions.h"
#include "toolkit/sm2/sm2.h"
#include "toolkit/sm2/sm3.h"

namespace toolkit {
namespace {

using corvane::ErrorCode;
using corvane::Fail;

// Large reads keep a big file to a few thousand system calls.
constexpr size_t kReadStep = 256 * 1024;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The path as the file system spells it (UTF-8) from the ANSI code page.
std::string FileSystemPath(const char* path) {
  std::string converted;
  if (platform::ResolveCodePage(CP_ACP) != CP_UTF8 &&
      platform::ConvertCodePage(CP_ACP, CP_UTF8, path, converted)) {
    return converted;
  }
  return path;
}

// Opens a regular file for reading. Opening does not wait on a FIFO or a
// device, and such files are refused: their reads could block or never end.
int OpenRegularFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

Bytes sm3_file(const std::string& path, ByteView publicKey, bool withZ) {
  Sm3Context context;
  Sm3Init(&context);
  if (withZ) {
    if (publicKey.size() != kSm2PublicKeySize) Fail(ErrorCode::kMissingInput, "no public key for Z");
    unsigned char z[kSm3DigestSize];
    Sm2DefaultZ(publicKey.data(), z);
    Sm3Update(&context, z, sizeof z);
  }
  FileDescriptor file(OpenRegularFile(FileSystemPath(path.c_str())));
  if (file.get() < 0) Fail(ErrorCode::kFileNotOpened, "file not opened");
  std::vector<unsigned char> buffer(kReadStep);
  for (;;) {
    const ssize_t got = read(file.get(), buffer.data(), kReadStep);
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail(ErrorCode::kFileReadFailed, "file read failed");
    }
    if (got == 0) break;
    Sm3Update(&context, buffer.data(), static_cast<size_t>(got));
  }
  Bytes digest(kSm3DigestSize);
  Sm3Final(&context, digest.data());
  return digest;
}

}  // namespace toolkit
