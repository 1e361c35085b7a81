// Named shared memory with a liveness lock, in place of Windows file
// mappings. The block is the file "<runtime folder>/<name>.shm" (the folder
// of the named mutexes, so a block and its lock share one scope and no other
// user can take the name), opened O_NOFOLLOW with mode 0600 and mapped
// MAP_SHARED; its creator sizes and zero-fills it and holds flock(LOCK_SH)
// for its lifetime, as does every other holder opened with Create. When the
// last holder closes, the file is removed. A reader that can take
// flock(LOCK_EX | LOCK_NB) finds no live holder and treats the block as
// absent. A file owned by another user, readable by others or not a regular
// file is refused. Blocks marked secret are zeroed before they are unmapped.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class SharedMemory {
 public:
  // Creates the block, or joins a live one of the same name (as
  // CreateFileMapping returns an existing mapping). A stale block left by a
  // dead holder is emptied and re-created. `existed` tells which happened.
  static std::unique_ptr<SharedMemory> Create(const std::string& name, size_t size,
                                              bool* existed = nullptr);
  // Opens a block that a live holder keeps; nullptr when absent or stale.
  // `writable` maps it read-write (the holder's lock is not taken).
  static std::unique_ptr<SharedMemory> OpenExisting(const std::string& name, size_t size,
                                                    bool writable);
  // "<runtime folder>/<sanitized name>.shm": the file of a block (empty
  // when there is no usable runtime folder).
  static std::string Path(const std::string& name);

  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  void* data() const { return data_; }
  size_t size() const { return size_; }
  void set_secret(bool secret) { secret_ = secret; }

 private:
  SharedMemory(int fd, void* data, size_t size, bool holder, std::string objectName)
      : fd_(fd), data_(data), size_(size), holder_(holder), objectName_(std::move(objectName)) {}
  int fd_;
  void* data_;
  size_t size_;
  bool holder_;
  bool secret_ = false;
  std::string objectName_;
};

}  // namespace platform
