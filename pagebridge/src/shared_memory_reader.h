// A reader of a named shared-memory block, held for one call: Map opens the
// block that a live writer keeps (read-only: this module never writes it)
// and maps it; Unmap, or the end of the reader, gives both back. A block that
// is absent, stale, too small or not private to this user maps to nullptr.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace platform {
class SharedMemory;
}

namespace pagebridge {

class SharedMemoryReader {
 public:
  SharedMemoryReader(std::string name, size_t size);
  ~SharedMemoryReader();
  SharedMemoryReader(const SharedMemoryReader&) = delete;
  SharedMemoryReader& operator=(const SharedMemoryReader&) = delete;

  // The mapped bytes (the same view on a second call), or nullptr.
  const void* Map();
  void Unmap();

 private:
  std::string name_;
  size_t size_;
  std::unique_ptr<platform::SharedMemory> block_;
};

}  // namespace pagebridge
