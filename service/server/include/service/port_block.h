// The port block: a 128-byte named shared-memory block whose first 32-bit
// little-endian integer is the TCP port sealhost listens on, so that other
// programs (the page bridge control) find the service without its INI file.
// It exists exactly while sealhost holds it; nothing is created before the
// first GetServerShareMemAddr call.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace platform {
class SharedMemory;
}

constexpr size_t kPortBlockSize = 128;
constexpr const char kPortBlockName[] = "Corvane-Sign-8A6AFD06-4BC3-4178-973B-C01E5FEDC78D";

class SharedMemoryBlock {
 public:
  SharedMemoryBlock();
  ~SharedMemoryBlock();
  SharedMemoryBlock(const SharedMemoryBlock&) = delete;
  SharedMemoryBlock& operator=(const SharedMemoryBlock&) = delete;

  // Stores size and name; creates nothing.
  void Init(size_t size, const std::string& name);
  // Creates (or joins) and maps the block on first use; the same address
  // afterwards; nullptr on failure (tried again on the next call).
  void* Address();
  // Unmaps and releases the block.
  void Close();

 private:
  size_t size_ = 0;
  std::string name_;
  std::unique_ptr<platform::SharedMemory> memory_;
};

// The process-wide port block (size 128, the fixed name).
SharedMemoryBlock& PortBlock();
// Address of the mapped port block, or nullptr.
void* GetServerShareMemAddr();
