#include "shared_memory_reader.h"

#include "platform/shared_memory.h"

namespace pagebridge {

SharedMemoryReader::SharedMemoryReader(std::string name, size_t size)
    : name_(std::move(name)), size_(size) {}

SharedMemoryReader::~SharedMemoryReader() = default;

const void* SharedMemoryReader::Map() {
  if (!block_) block_ = platform::SharedMemory::OpenExisting(name_, size_, false);
  return block_ ? block_->data() : nullptr;
}

void SharedMemoryReader::Unmap() { block_.reset(); }

}  // namespace pagebridge
