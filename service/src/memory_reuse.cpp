#include "service/memory_reuse.h"

#include <malloc.h>

#include <climits>

void KeepFreedMemory() {
  mallopt(M_ARENA_MAX, 1);           // one heap for the listener and the connection thread
  mallopt(M_MMAP_MAX, 0);            // large blocks from that heap, not from their own mappings
  mallopt(M_TRIM_THRESHOLD, INT_MAX);  // and kept there when freed, until ReturnFreedMemory
}

void ReturnFreedMemory() { malloc_trim(0); }
