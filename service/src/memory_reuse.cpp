#include "service/memory_reuse.h"

#include <malloc.h>
#include <sys/mman.h>

#include <climits>
#include <cstdint>

void KeepFreedMemory() {
  mallopt(M_ARENA_MAX, 1);           // one heap for the listener and the connection thread
  mallopt(M_MMAP_MAX, 0);            // large blocks from that heap, not from their own mappings
  mallopt(M_TRIM_THRESHOLD, INT_MAX);  // and kept there when freed, until ReturnFreedMemory
}

void ReturnFreedMemory() { malloc_trim(0); }

void AdviseHugePages(void* block, size_t size) {
  constexpr std::uintptr_t kHugePage = 2u << 20;
  if (size < 4 * kHugePage) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // advice only
}
