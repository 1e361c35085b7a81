#include "service/port_block.h"

#include "platform/shared_memory.h"

SharedMemoryBlock::SharedMemoryBlock() = default;
SharedMemoryBlock::~SharedMemoryBlock() { Close(); }

void SharedMemoryBlock::Init(size_t size, const std::string& name) {
  size_ = size;
  name_ = name;
}

void* SharedMemoryBlock::Address() {
  if (memory_) return memory_->data();
  if (size_ == 0 || name_.empty()) return nullptr;
  memory_ = platform::SharedMemory::Create(name_, size_);
  return memory_ ? memory_->data() : nullptr;
}

void SharedMemoryBlock::Close() { memory_.reset(); }

SharedMemoryBlock& PortBlock() {
  static SharedMemoryBlock block;
  static bool initialised = (block.Init(kPortBlockSize, kPortBlockName), true);
  (void)initialised;
  return block;
}

void* GetServerShareMemAddr() { return PortBlock().Address(); }
