// How the service keeps the memory of large requests for the next one.
// Fresh pages are costly to touch (every first write faults), and a body of
// hundreds of MiB touches hundreds of MiB: KeepFreedMemory makes the
// allocator take large blocks from one heap and keep what is freed, so the
// next request writes into pages it already has; ReturnFreedMemory gives
// all of it back. Both only tune the C library's allocator; nothing else
// depends on them.
// FreedMemoryHold decides when the listener gives the memory back: once it
// has waited `hold` (30 s) with no connection, or sooner, at the first look
// (one a second while idle) that finds more than `most` bytes (1 GiB) held
// freed or the system short of memory (less than an eighth of it
// available). After that nothing is held until the next connection.
// AdviseHugePages asks the system to back the whole 2 MiB pages inside a
// large block with huge pages, where it offers them: one fault for each
// 2 MiB instead of each 4 KiB the first time they are written. Advice only:
// nothing changes where the system does not take it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>

void KeepFreedMemory();
void ReturnFreedMemory();
void AdviseHugePages(void* block, size_t size);

struct MemoryFigures {
  size_t heldBytes = 0;       // freed, kept by the allocator
  size_t availableBytes = 0;  // the system's, as /proc/meminfo gives MemAvailable
  size_t totalBytes = 0;      // MemTotal
};

// The two system figures of a /proc/meminfo text (kB there); a figure the
// text lacks or cannot give is 0.
MemoryFigures SystemMemoryOf(std::string_view meminfo);
// This process's held bytes and the system's figures now.
MemoryFigures CurrentMemoryFigures();

class FreedMemoryHold {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FreedMemoryHold(Clock::duration hold = std::chrono::seconds(30), size_t most = size_t{1} << 30)
      : hold_(hold), most_(most) {}

  // A connection was served: what it freed is held from `now`.
  void Served(Clock::time_point now);
  // Asked while idle: true when the held memory is to go back now. `figures`
  // is called at most once a second.
  bool ReturnDue(Clock::time_point now, const std::function<MemoryFigures()>& figures);
  bool Holding() const { return holding_; }

 private:
  Clock::duration hold_;
  size_t most_;
  bool holding_ = false;
  Clock::time_point servedAt_{};
  Clock::time_point lookedAt_{};
};
