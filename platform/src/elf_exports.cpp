#include "platform/elf_exports.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace platform {
namespace {

#if defined(__x86_64__)
constexpr std::uint16_t kHostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t kHostMachine = EM_AARCH64;
#elif defined(__riscv) && __riscv_xlen == 64
constexpr std::uint16_t kHostMachine = EM_RISCV;
#else
#error "the machine of this build has no ELF machine number here"
#endif

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the ELF reader takes little-endian files only");

// `size` bytes at `offset` lie inside a file of `fileSize` bytes.
bool InsideFile(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
  return offset <= fileSize && size <= fileSize - offset;
}

// Reads one fixed-size record (a header) at `offset`, inside the file.
template <typename Record>
bool ReadRecord(const ElfReadAt& readAt, std::uint64_t fileSize, std::uint64_t offset, Record& record) {
  if (!InsideFile(offset, sizeof record, fileSize)) return false;
  std::uint8_t bytes[sizeof record];
  if (!readAt(offset, bytes)) return false;
  std::memcpy(&record, bytes, sizeof record);
  return true;
}

// Reads the whole table that `section` describes, inside the file and the
// table bound.
std::optional<std::vector<std::uint8_t>> ReadTable(const ElfReadAt& readAt, std::uint64_t fileSize,
                                                   const Elf64_Shdr& section) {
  if (section.sh_size > kMaxElfTableSize || !InsideFile(section.sh_offset, section.sh_size, fileSize)) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> table(section.sh_size);
  if (!table.empty() && !readAt(section.sh_offset, table)) return std::nullopt;
  return table;
}

bool IsHostSharedObject(const Elf64_Ehdr& header) {
  return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
         header.e_ident[EI_DATA] == ELFDATA2LSB && header.e_ident[EI_VERSION] == EV_CURRENT &&
         header.e_type == ET_DYN && header.e_machine == kHostMachine && header.e_version == EV_CURRENT;
}

bool IsExportedFunction(const Elf64_Sym& symbol) {
  const unsigned binding = ELF64_ST_BIND(symbol.st_info);
  const unsigned visibility = ELF64_ST_VISIBILITY(symbol.st_other);
  return symbol.st_shndx != SHN_UNDEF && ELF64_ST_TYPE(symbol.st_info) == STT_FUNC &&
         (binding == STB_GLOBAL || binding == STB_WEAK) && (visibility == STV_DEFAULT || visibility == STV_PROTECTED);
}

}  // namespace

std::optional<std::vector<std::string>> ElfExportedFunctions(std::uint64_t fileSize, const ElfReadAt& readAt) {
  Elf64_Ehdr header;
  if (!ReadRecord(readAt, fileSize, 0, header) || !IsHostSharedObject(header)) return std::nullopt;
  if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 ||
      !InsideFile(header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr), fileSize)) {
    return std::nullopt;
  }
  auto sectionAt = [&](std::uint64_t index, Elf64_Shdr& section) {
    return ReadRecord(readAt, fileSize, header.e_shoff + index * sizeof(Elf64_Shdr), section);
  };

  // The one dynamic symbol table.
  std::optional<Elf64_Shdr> symbols;
  for (std::uint64_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section;
    if (!sectionAt(i, section)) return std::nullopt;
    if (section.sh_type != SHT_DYNSYM) continue;
    if (symbols) return std::nullopt;
    symbols = section;
  }
  Elf64_Shdr names;
  if (!symbols || symbols->sh_entsize != sizeof(Elf64_Sym) || symbols->sh_size % sizeof(Elf64_Sym) != 0 ||
      symbols->sh_link == SHN_UNDEF || symbols->sh_link >= header.e_shnum || !sectionAt(symbols->sh_link, names) ||
      names.sh_type != SHT_STRTAB) {
    return std::nullopt;
  }
  const std::optional<std::vector<std::uint8_t>> symbolBytes = ReadTable(readAt, fileSize, *symbols);
  const std::optional<std::vector<std::uint8_t>> nameBytes = ReadTable(readAt, fileSize, names);
  if (!symbolBytes || !nameBytes) return std::nullopt;
  const std::string_view nameTable(reinterpret_cast<const char*>(nameBytes->data()), nameBytes->size());

  std::vector<std::string> exported;
  for (std::size_t at = 0; at < symbolBytes->size(); at += sizeof(Elf64_Sym)) {
    Elf64_Sym symbol;
    std::memcpy(&symbol, symbolBytes->data() + at, sizeof symbol);
    if (!IsExportedFunction(symbol)) continue;
    // A name runs from its offset to a NUL inside the string table.
    if (symbol.st_name == 0 || symbol.st_name >= nameTable.size()) return std::nullopt;
    const std::string_view rest = nameTable.substr(symbol.st_name);
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    exported.emplace_back(rest.substr(0, end));
  }
  std::sort(exported.begin(), exported.end());
  exported.erase(std::unique(exported.begin(), exported.end()), exported.end());
  return exported;
}

std::optional<std::vector<std::string>> ElfExportedFunctions(std::span<const std::uint8_t> file) {
  return ElfExportedFunctions(file.size(), [file](std::uint64_t offset, std::span<std::uint8_t> into) {
    if (!InsideFile(offset, into.size(), file.size())) return false;
    std::copy_n(file.data() + offset, into.size(), into.data());
    return true;
  });
}

std::optional<std::vector<std::string>> ElfExportedFunctionsOfFile(int fd) {
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return std::nullopt;
  return ElfExportedFunctions(static_cast<std::uint64_t>(info.st_size),
                              [fd](std::uint64_t offset, std::span<std::uint8_t> into) {
                                for (std::size_t done = 0; done < into.size();) {
                                  const ssize_t got = pread(fd, into.data() + done, into.size() - done,
                                                            static_cast<off_t>(offset + done));
                                  if (got < 0 && errno == EINTR) continue;
                                  if (got <= 0) return false;
                                  done += static_cast<std::size_t>(got);
                                }
                                return true;
                              });
}

}  // namespace platform
