#include "service/memory_reuse.h"

#include <malloc.h>
#include <sys/mman.h>

#include <charconv>
#include <climits>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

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

namespace {

// The bytes of the line "<name>: <number> kB", 0 when there is none.
size_t KibFigure(std::string_view meminfo, std::string_view name) {
  size_t at = 0;
  while (at < meminfo.size()) {
    size_t end = meminfo.find('\n', at);
    if (end == std::string_view::npos) end = meminfo.size();
    std::string_view line = meminfo.substr(at, end - at);
    at = end + 1;
    if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ':') continue;
    line.remove_prefix(name.size() + 1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    size_t kib = 0;
    const auto parsed = std::from_chars(line.data(), line.data() + line.size(), kib);
    if (parsed.ec != std::errc() || kib > SIZE_MAX / 1024) return 0;
    return kib * 1024;
  }
  return 0;
}

}  // namespace

MemoryFigures SystemMemoryOf(std::string_view meminfo) {
  MemoryFigures figures;
  figures.availableBytes = KibFigure(meminfo, "MemAvailable");
  figures.totalBytes = KibFigure(meminfo, "MemTotal");
  return figures;
}

MemoryFigures CurrentMemoryFigures() {
  std::ifstream file("/proc/meminfo");
  std::ostringstream text;
  text << file.rdbuf();
  MemoryFigures figures = SystemMemoryOf(text.str());
  figures.heldBytes = mallinfo2().fordblks;
  return figures;
}

void FreedMemoryHold::Served(Clock::time_point now) {
  holding_ = true;
  servedAt_ = now;
  lookedAt_ = now;
}

bool FreedMemoryHold::ReturnDue(Clock::time_point now, const std::function<MemoryFigures()>& figures) {
  if (!holding_) return false;
  bool due = now - servedAt_ >= hold_;
  if (!due && now - lookedAt_ >= std::chrono::seconds(1)) {
    lookedAt_ = now;
    const MemoryFigures seen = figures();
    due = seen.heldBytes > most_ || seen.availableBytes < seen.totalBytes / 8;
  }
  if (due) holding_ = false;
  return due;
}
