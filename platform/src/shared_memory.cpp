#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/known_folders.h"
#include "platform/named_mutex.h"

namespace platform {
namespace {

// The object must be ours and private, or a planted one could read our secrets.
bool OwnedAndPrivate(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool LockNoWait(int fd, int operation) {
  while (flock(fd, operation | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool Lock(int fd, int operation) {
  while (flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

std::string SharedMemory::Path(const std::string& name) {
  std::string dir = RuntimeDir();
  return dir.empty() ? std::string() : dir + "/" + SanitizedObjectName(name) + ".shm";
}

std::unique_ptr<SharedMemory> SharedMemory::Create(const std::string& name, size_t size,
                                                   bool* existed) {
  if (size == 0) return nullptr;
  std::string objectName = Path(name);
  if (objectName.empty()) return nullptr;
  int fd = open(objectName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  if (!OwnedAndPrivate(fd)) {
    close(fd);
    return nullptr;
  }
  bool joined = false;
  if (LockNoWait(fd, LOCK_EX)) {
    // No live holder: this is a new block (or a stale one), start it zeroed.
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
      close(fd);
      return nullptr;
    }
  } else {
    struct stat st {};
    if (fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) < size) {
      close(fd);
      return nullptr;
    }
    joined = true;
  }
  if (!Lock(fd, LOCK_SH)) {
    close(fd);
    return nullptr;
  }
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  if (existed) *existed = joined;
  return std::unique_ptr<SharedMemory>(new SharedMemory(fd, data, size, true, objectName));
}

std::unique_ptr<SharedMemory> SharedMemory::OpenExisting(const std::string& name, size_t size,
                                                         bool writable) {
  if (size == 0) return nullptr;
  std::string objectName = Path(name);
  if (objectName.empty()) return nullptr;
  int fd = open(objectName.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (!OwnedAndPrivate(fd) || fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) < size) {
    close(fd);
    return nullptr;
  }
  if (LockNoWait(fd, LOCK_EX)) {
    // Nobody holds it: what is left is stale.
    close(fd);
    return nullptr;
  }
  void* data = mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<SharedMemory>(new SharedMemory(fd, data, size, false, objectName));
}

SharedMemory::~SharedMemory() {
  if (secret_) {
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data_);
    for (size_t i = 0; i < size_; ++i) bytes[i] = 0;
  }
  munmap(data_, size_);
  if (holder_ && LockNoWait(fd_, LOCK_EX)) {
    // The last holder removes the name, as the mapping vanishes on Windows.
    unlink(objectName_.c_str());
  }
  close(fd_);
}

}  // namespace platform
