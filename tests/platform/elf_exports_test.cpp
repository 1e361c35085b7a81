// The exported functions of a shared object, read from its file: the same
// names readelf (binutils) lists for real libraries, and nothing at all for
// a file whose headers or tables are cut, out of the file or inconsistent.
#include "platform/elf_exports.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::ElfExportedFunctions;

Bytes ReadBytes(const std::string& path) {
  const std::string text = testsupport::ReadFile(path);
  return Bytes(text.begin(), text.end());
}

std::optional<std::vector<std::string>> ExportsOfFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto exported = platform::ElfExportedFunctionsOfFile(fd);
  close(fd);
  return exported;
}

// The defined global or weak functions of default or protected visibility in
// readelf's listing of the dynamic symbols, without their versions.
std::vector<std::string> ReadelfExports(const std::string& path) {
  const auto r = testsupport::RunCommand("readelf --dyn-syms -W " + testsupport::ShellQuote(path));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::vector<std::string> names;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string number, value, size, type, bind, visibility, index, name;
    if (!(fields >> number >> value >> size >> type >> bind >> visibility >> index >> name)) continue;
    if (number.empty() || number.back() != ':') continue;
    if (type != "FUNC" || (bind != "GLOBAL" && bind != "WEAK") || index == "UND" ||
        (visibility != "DEFAULT" && visibility != "PROTECTED")) {
      continue;
    }
    names.push_back(name.substr(0, name.find('@')));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::string LibraryOf(void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || !info.dli_fname) return {};
  char real[PATH_MAX];
  return realpath(info.dli_fname, real) ? real : "";
}

TEST(ElfExports, AgreeWithReadelfOnRealLibraries) {
  REQUIRE_PEER(testsupport::HaveProgram("readelf"), "readelf (binutils)");
  std::vector<std::string> files = {LibraryOf(reinterpret_cast<void*>(&std::fclose)),
                                    testsupport::TestBinDir() + "/fixture_module.so"};
  for (const char* optional : {"/usr/lib/softhsm/libsofthsm2.so", "/usr/lib/x86_64-linux-gnu/libasan.so.8"}) {
    if (testsupport::FileExists(optional)) files.push_back(optional);
  }
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const auto exported = ExportsOfFile(file);
    ASSERT_TRUE(exported.has_value());
    EXPECT_FALSE(exported->empty());
    EXPECT_EQ(*exported, ReadelfExports(file));
  }
  const auto fixture = ExportsOfFile(testsupport::TestBinDir() + "/fixture_module.so");
  ASSERT_TRUE(fixture.has_value());
  EXPECT_TRUE(std::binary_search(fixture->begin(), fixture->end(), "fixture_answer"));
  EXPECT_FALSE(std::binary_search(fixture->begin(), fixture->end(), "fclose"));  // imported, not defined
}

// Where the fixture module's parts lie, for the cases below to break them.
struct Layout {
  std::uint64_t sectionTable = 0;
  std::uint16_t sectionCount = 0;
  std::uint64_t dynsym = 0;  // offset of the .dynsym section header
  std::uint64_t dynstr = 0;  // offset of the header it links to
  std::uint64_t answer = 0;  // offset of the symbol "fixture_answer"
  std::uint64_t other = 0;   // offset of a section header that is neither
};

template <typename Record>
Record At(const Bytes& file, std::uint64_t offset) {
  Record record;
  std::memcpy(&record, file.data() + offset, sizeof record);
  return record;
}

template <typename Record>
void Put(Bytes& file, std::uint64_t offset, const Record& record) {
  std::memcpy(file.data() + offset, &record, sizeof record);
}

Layout Find(const Bytes& file) {
  Layout layout;
  const auto header = At<Elf64_Ehdr>(file, 0);
  layout.sectionTable = header.e_shoff;
  layout.sectionCount = header.e_shnum;
  for (std::uint16_t i = 0; i < header.e_shnum; ++i) {
    const std::uint64_t at = header.e_shoff + i * sizeof(Elf64_Shdr);
    if (At<Elf64_Shdr>(file, at).sh_type == SHT_DYNSYM) layout.dynsym = at;
  }
  const auto dynsym = At<Elf64_Shdr>(file, layout.dynsym);
  layout.dynstr = header.e_shoff + dynsym.sh_link * sizeof(Elf64_Shdr);
  for (std::uint16_t i = 1; i < header.e_shnum; ++i) {
    const std::uint64_t at = header.e_shoff + i * sizeof(Elf64_Shdr);
    if (at != layout.dynsym && at != layout.dynstr) layout.other = at;
  }
  const auto dynstr = At<Elf64_Shdr>(file, layout.dynstr);
  for (std::uint64_t at = dynsym.sh_offset; at < dynsym.sh_offset + dynsym.sh_size; at += sizeof(Elf64_Sym)) {
    const auto symbol = At<Elf64_Sym>(file, at);
    if (std::strcmp(reinterpret_cast<const char*>(file.data() + dynstr.sh_offset + symbol.st_name), "fixture_answer") == 0) {
      layout.answer = at;
    }
  }
  return layout;
}

void EditHeader(Bytes& file, const std::function<void(Elf64_Ehdr&)>& edit) {
  auto header = At<Elf64_Ehdr>(file, 0);
  edit(header);
  Put(file, 0, header);
}

void EditSection(Bytes& file, std::uint64_t at, const std::function<void(Elf64_Shdr&)>& edit) {
  auto section = At<Elf64_Shdr>(file, at);
  edit(section);
  Put(file, at, section);
}

void EditSymbol(Bytes& file, std::uint64_t at, const std::function<void(Elf64_Sym&)>& edit) {
  auto symbol = At<Elf64_Sym>(file, at);
  edit(symbol);
  Put(file, at, symbol);
}

TEST(ElfExports, MalformedFilesYieldNothing) {
  const Bytes original = ReadBytes(testsupport::TestBinDir() + "/fixture_module.so");
  ASSERT_GT(original.size(), sizeof(Elf64_Ehdr));
  const Layout l = Find(original);
  ASSERT_NE(l.dynsym, 0u);
  ASSERT_NE(l.answer, 0u);
  ASSERT_NE(l.other, 0u);
  const auto dynsym = At<Elf64_Shdr>(original, l.dynsym);
  const auto dynstr = At<Elf64_Shdr>(original, l.dynstr);
  const auto answer = At<Elf64_Sym>(original, l.answer);
  const std::uint64_t tableEnd = l.sectionTable + std::uint64_t{l.sectionCount} * sizeof(Elf64_Shdr);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> edit;
  } cases[] = {
      {"empty", [](Bytes& f) { f.clear(); }},
      {"header cut", [](Bytes& f) { f.resize(sizeof(Elf64_Ehdr) - 1); }},
      {"not ELF", [](Bytes& f) { f[1] = 'X'; }},
      {"ELF32", [](Bytes& f) { f[EI_CLASS] = ELFCLASS32; }},
      {"big-endian", [](Bytes& f) { f[EI_DATA] = ELFDATA2MSB; }},
      {"another machine", [](Bytes& f) { EditHeader(f, [](Elf64_Ehdr& h) { h.e_machine = EM_S390; }); }},
      {"relocatable object", [](Bytes& f) { EditHeader(f, [](Elf64_Ehdr& h) { h.e_type = ET_REL; }); }},
      {"section header size", [](Bytes& f) { EditHeader(f, [](Elf64_Ehdr& h) { h.e_shentsize = 40; }); }},
      {"no section headers", [](Bytes& f) { EditHeader(f, [](Elf64_Ehdr& h) { h.e_shnum = 0; }); }},
      {"section headers past the end", [](Bytes& f) { EditHeader(f, [&](Elf64_Ehdr& h) { h.e_shoff = f.size(); }); }},
      {"section header offset wraps", [](Bytes& f) { EditHeader(f, [](Elf64_Ehdr& h) { h.e_shoff = ~std::uint64_t{0} - 16; }); }},
      {"too many section headers", [](Bytes& f) { EditHeader(f, [](Elf64_Ehdr& h) { h.e_shnum = 0xffff; }); }},
      {"section headers cut", [&](Bytes& f) { f.resize(tableEnd - 1); }},
      {"no dynamic symbols", [&](Bytes& f) { EditSection(f, l.dynsym, [](Elf64_Shdr& s) { s.sh_type = SHT_PROGBITS; }); }},
      {"two dynamic symbol tables", [&](Bytes& f) { EditSection(f, l.other, [](Elf64_Shdr& s) { s.sh_type = SHT_DYNSYM; }); }},
      {"symbols past the end", [&](Bytes& f) { EditSection(f, l.dynsym, [&](Elf64_Shdr& s) { s.sh_offset = f.size(); }); }},
      {"symbol offset wraps", [&](Bytes& f) { EditSection(f, l.dynsym, [](Elf64_Shdr& s) { s.sh_offset = ~std::uint64_t{0} - 8; }); }},
      {"symbols run past the end", [&](Bytes& f) { EditSection(f, l.dynsym, [&](Elf64_Shdr& s) { s.sh_size = f.size(); }); }},
      {"symbol size", [&](Bytes& f) { EditSection(f, l.dynsym, [](Elf64_Shdr& s) { s.sh_entsize = 16; }); }},
      {"partial symbol", [&](Bytes& f) { EditSection(f, l.dynsym, [](Elf64_Shdr& s) { s.sh_size -= 1; }); }},
      {"no string table", [&](Bytes& f) { EditSection(f, l.dynsym, [](Elf64_Shdr& s) { s.sh_link = 0; }); }},
      {"string table out of range", [&](Bytes& f) { EditSection(f, l.dynsym, [&](Elf64_Shdr& s) { s.sh_link = l.sectionCount; }); }},
      {"links to no string table",
       [&](Bytes& f) { EditSection(f, l.dynsym, [&](Elf64_Shdr& s) { s.sh_link = (l.dynsym - l.sectionTable) / sizeof(Elf64_Shdr); }); }},
      {"strings past the end", [&](Bytes& f) { EditSection(f, l.dynstr, [&](Elf64_Shdr& s) { s.sh_offset = f.size(); }); }},
      {"name past the strings", [&](Bytes& f) { EditSymbol(f, l.answer, [&](Elf64_Sym& s) { s.st_name = dynstr.sh_size; }); }},
      {"name without its end",
       [&](Bytes& f) { EditSection(f, l.dynstr, [&](Elf64_Shdr& s) { s.sh_size = answer.st_name + 3; }); }},
      {"file cut inside the symbols", [&](Bytes& f) { f.resize(dynsym.sh_offset + dynsym.sh_size - 1); }},
  };
  ASSERT_TRUE(ElfExportedFunctions(original).has_value());
  for (const Case& c : cases) {
    Bytes file = original;
    c.edit(file);
    EXPECT_EQ(ElfExportedFunctions(file), std::nullopt) << c.what;
  }
}

// A table that claims more than the bound is not read, even in a file that
// would hold it (a reader that answers zeros past the real bytes).
TEST(ElfExports, TablesAboveTheBoundAreNotRead) {
  Bytes file = ReadBytes(testsupport::TestBinDir() + "/fixture_module.so");
  const Layout l = Find(file);
  ASSERT_NE(l.dynsym, 0u);
  std::uint64_t largestRead = 0;
  const auto readAt = [&](std::uint64_t offset, std::span<std::uint8_t> into) {
    largestRead = std::max<std::uint64_t>(largestRead, into.size());
    for (std::size_t i = 0; i < into.size(); ++i) into[i] = offset + i < file.size() ? file[offset + i] : 0;
    return true;
  };
  const std::uint64_t hugeFile = std::uint64_t{1} << 40;
  ASSERT_TRUE(ElfExportedFunctions(hugeFile, readAt).has_value());
  EditSection(file, l.dynsym, [](Elf64_Shdr& s) { s.sh_size = platform::kMaxElfTableSize + sizeof(Elf64_Sym); });
  largestRead = 0;
  EXPECT_EQ(ElfExportedFunctions(hugeFile, readAt), std::nullopt);
  EXPECT_LT(largestRead, std::uint64_t{1} << 20);
}

TEST(ElfExports, OnlyDefinedVisibleGlobalFunctionsCount) {
  const Bytes original = ReadBytes(testsupport::TestBinDir() + "/fixture_module.so");
  const Layout l = Find(original);
  ASSERT_NE(l.answer, 0u);
  const auto listed = [](const Bytes& file) {
    const auto exported = ElfExportedFunctions(file);
    return exported && std::binary_search(exported->begin(), exported->end(), "fixture_answer");
  };
  ASSERT_TRUE(listed(original));
  struct Case {
    const char* what;
    std::function<void(Elf64_Sym&)> edit;
    bool counts;
  } cases[] = {
      {"weak", [](Elf64_Sym& s) { s.st_info = ELF64_ST_INFO(STB_WEAK, STT_FUNC); }, true},
      {"protected", [](Elf64_Sym& s) { s.st_other = STV_PROTECTED; }, true},
      {"local", [](Elf64_Sym& s) { s.st_info = ELF64_ST_INFO(STB_LOCAL, STT_FUNC); }, false},
      {"data", [](Elf64_Sym& s) { s.st_info = ELF64_ST_INFO(STB_GLOBAL, STT_OBJECT); }, false},
      {"hidden", [](Elf64_Sym& s) { s.st_other = STV_HIDDEN; }, false},
      {"undefined", [](Elf64_Sym& s) { s.st_shndx = SHN_UNDEF; }, false},
  };
  for (const Case& c : cases) {
    Bytes file = original;
    EditSymbol(file, l.answer, c.edit);
    EXPECT_EQ(listed(file), c.counts) << c.what;
  }
}

}  // namespace
