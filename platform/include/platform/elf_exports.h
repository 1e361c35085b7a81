// The functions that an ELF shared object exports, read from its file
// without loading it (so none of its code runs). The file must be a
// little-endian ELF64 shared object of this machine; its dynamic symbol
// table is the section of type SHT_DYNSYM found through the section headers,
// with the string table that the section links to. A symbol counts as an
// exported function when it is defined (its section index is not
// SHN_UNDEF), bound global or weak, of type function and visible (default or
// protected). Every offset and size is checked against the file's size
// before it is read, and no table larger than kMaxElfTableSize is read, so a
// reader of any bytes stays within the file and within bounded memory. A
// file that is not such an object, or whose tables do not lie whole inside
// it, yields nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

inline constexpr std::uint64_t kMaxElfTableSize = std::uint64_t{64} << 20;

// Fills `into` with the file's bytes at `offset`; false when it cannot (the
// parser never asks past the size it was given).
using ElfReadAt = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> into)>;

// The exported functions' names, sorted and without repeats; nothing when
// the file is not as described above.
std::optional<std::vector<std::string>> ElfExportedFunctions(std::uint64_t fileSize, const ElfReadAt& readAt);

// The same over bytes held in memory.
std::optional<std::vector<std::string>> ElfExportedFunctions(std::span<const std::uint8_t> file);

// The same over an open file, read with pread (the descriptor's position is
// left alone); its size is taken with fstat.
std::optional<std::vector<std::string>> ElfExportedFunctionsOfFile(int fd);

}  // namespace platform
