// How the service keeps the memory of large requests for the next one.
// Fresh pages are costly to touch (every first write faults), and a body of
// hundreds of MiB touches hundreds of MiB: KeepFreedMemory makes the
// allocator take large blocks from one heap and keep what is freed, so the
// next request writes into pages it already has; ReturnFreedMemory gives
// all of it back, which the listener does once it has been idle a while.
// Both only tune the C library's allocator; nothing else depends on them.
// AdviseHugePages asks the system to back the whole 2 MiB pages inside a
// large block with huge pages, where it offers them: one fault for each
// 2 MiB instead of each 4 KiB the first time they are written. Advice only:
// nothing changes where the system does not take it.
#pragma once

#include <cstddef>

void KeepFreedMemory();
void ReturnFreedMemory();
void AdviseHugePages(void* block, size_t size);
