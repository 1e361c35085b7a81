// What libcorvane_platform.so shows its users, as nm (binutils) reads the
// built files: the calls of its public headers, the Windows-named ones with C
// linkage, and nothing of the stand-ins' insides; the product carries no
// call-fault code, which only tests link.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

using testsupport::BinDir;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

std::string PlatformLibrary() { return BinDir() + "/libcorvane_platform.so"; }

// The defined dynamic symbols of `file`, demangled or not, one name each.
std::set<std::string> Exports(const std::string& file, bool demangle) {
  const auto r = RunCommand(std::string("nm -D --defined-only ") + (demangle ? "-C " : "") + ShellQuote(file));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::set<std::string> names;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    // "<value> <type> <name>": the name runs to the end and may hold blanks.
    const size_t type = line.find(' ');
    if (type == std::string::npos || type + 3 > line.size()) continue;
    std::string name = line.substr(type + 3);
    names.insert(name.substr(0, name.find('@')));
  }
  return names;
}

// The call-fault hooks, as they appear in mangled and demangled names.
const std::vector<std::string> kFaultHooks = {"FailCall", "ClearCallFaults", "FailNextSignature", "TakeCallFault",
                                              "TakeSignatureFailure"};

TEST(PlatformExports, NoInnerStateNoFaultHooksNoTemplateCopies) {
  REQUIRE_PEER(testsupport::HaveProgram("nm"), "nm (binutils)");
  const auto names = Exports(PlatformLibrary(), true);
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    for (const char* inside : {"capi::internal::", "capi::der::"}) {
      EXPECT_EQ(name.find(inside), std::string::npos) << name;
    }
    for (const std::string& hook : kFaultHooks) EXPECT_EQ(name.find(hook), std::string::npos) << name;
    // A C name, or a call of the platform's own namespaces; never a copy of
    // a library template (std::...) or a typeinfo.
    const bool cName = name.find_first_of(":( ") == std::string::npos;
    const bool ownCall = name.starts_with("platform::") || name.starts_with("capi::");
    EXPECT_TRUE(cName || ownCall) << name;
  }
}

// A hook that only tests call ("...ForTesting") is no call of the product:
// tests reach the same effect through what the product itself reads.
TEST(PlatformExports, NoTestHooks) {
  REQUIRE_PEER(testsupport::HaveProgram("nm"), "nm (binutils)");
  const auto names = Exports(PlatformLibrary(), true);
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) EXPECT_EQ(name.find("ForTesting"), std::string::npos) << name;
}

TEST(PlatformExports, WindowsNamedCallsHaveCLinkage) {
  REQUIRE_PEER(testsupport::HaveProgram("nm"), "nm (binutils)");
  const auto names = Exports(PlatformLibrary(), false);
  for (const char* name : {"MultiByteToWideChar", "WideCharToMultiByte", "GetPrivateProfileIntA",
                           "GetPrivateProfileStringA", "GetLocalTime", "LoadLibraryA", "GetProcAddress", "FreeLibrary",
                           "GetLastError", "CryptAcquireContextW", "CertOpenStore", "SysAllocString"}) {
    EXPECT_TRUE(names.contains(name)) << name;
  }
}

bool IsElf(const std::filesystem::path& file) {
  static constexpr char kMagic[4] = {0x7f, 'E', 'L', 'F'};
  std::ifstream in(file, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, sizeof magic) && std::memcmp(magic, kMagic, sizeof magic) == 0;
}

TEST(PlatformExports, TheProductCarriesNoCallFaults) {
  REQUIRE_PEER(testsupport::HaveProgram("readelf"), "readelf (binutils)");
  std::string pattern;
  for (const std::string& hook : kFaultHooks) pattern += (pattern.empty() ? "" : "|") + hook;
  size_t checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(BinDir())) {
    if (!entry.is_regular_file() || !IsElf(entry.path())) continue;
    ++checked;
    const std::string file = ShellQuote(entry.path().string());
    EXPECT_NE(entry.path().filename(), "libcapi_call_faults.so");
    // Any trace at all: symbol tables, debug information, strings.
    const auto hooks = RunCommand("grep -a -o -E '" + pattern + "' " + file + " | sort -u");
    EXPECT_EQ(hooks.output, "") << entry.path() << " carries call-fault code";
    const auto needed = RunCommand("readelf -d " + file);
    EXPECT_EQ(needed.output.find("capi_call_faults"), std::string::npos) << entry.path();
  }
  EXPECT_GT(checked, 3u);
}

}  // namespace
