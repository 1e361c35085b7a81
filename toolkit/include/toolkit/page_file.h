// Local files that a page names by path. The path is text of the ANSI code
// page (as the operations convert it from the page's UTF-8) and reaches the
// file system as UTF-8. Only regular files are opened: the open does not
// block (O_NONBLOCK) and fstat then refuses FIFOs, devices, sockets and
// folders, so no request waits on what such a file would give. Reads go in
// large steps and retry interruptions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "toolkit/bytes.h"

namespace toolkit {

// An owned descriptor, closed at destruction; -1 when nothing is open.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

enum class PageFileOpen { kOpened, kAccessDenied, kNotOpened };

// The path as the file system spells it.
std::string FileSystemPathOf(const std::string& ansiPath);

// Opens a regular file for reading (blocking reads afterwards). `result`
// (when given) tells a refused permission from every other failure.
FileHandle OpenRegularFileForReading(const std::string& ansiPath, PageFileOpen* result = nullptr);

// Hands every piece of the file, from its current position to its end, to
// `consume`, in steps of at most kFileReadStep bytes. Fails with
// kFileReadFailed (corvane::Failure) when a read fails; a failure that
// `consume` throws passes through.
inline constexpr std::size_t kFileReadStep = 256 * 1024;
void ReadFileInSteps(int fd, const std::function<void(ByteView)>& consume);

}  // namespace toolkit
