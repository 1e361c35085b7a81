// Arbitrary bytes as a shared object's file: the reader of its exported
// functions stays inside them, through the in-memory and the callback reader.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/elf_exports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  const auto held = platform::ElfExportedFunctions(file);
  // A reader that hands out only what exists: the parser must never ask past it.
  const auto read = platform::ElfExportedFunctions(size, [file](std::uint64_t offset, std::span<std::uint8_t> into) {
    if (offset > file.size() || into.size() > file.size() - offset) __builtin_trap();
    for (std::size_t i = 0; i < into.size(); ++i) into[i] = file[offset + i];
    return true;
  });
  if (held != read) __builtin_trap();
  return 0;
}
