// mem_compress and mem_uncompress as other programs reach them: C symbols of
// libsealhost.so.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "test_support.h"

using testsupport::BinDir;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::SourceDir;

namespace {

std::string Library() { return BinDir() + "/libsealhost.so"; }

// A sanitized build of the library needs its runtime loaded first.
std::string SanitizerPreload() {
  const auto r = RunCommand("ldd " + ShellQuote(Library()) + " | awk '/libasan/ {print $3}'");
  std::string path = r.output;
  while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
  return path.empty() ? "" : "LD_PRELOAD=" + ShellQuote(path) + " ASAN_OPTIONS=detect_leaks=0 ";
}

}  // namespace

TEST(GzipExports, TheLibraryExportsOnlyItsCFunctions) {
  const auto r = RunCommand("nm -D --defined-only " + ShellQuote(Library()));
  ASSERT_EQ(r.exitCode, 0);
  std::set<std::string> names;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string value, type, name;
    fields >> value >> type >> name;
    if (name.empty()) name = type;  // a line without a value
    names.insert(name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"mem_compress", "mem_uncompress", "RunTXT", "Version"})) << r.output;
  EXPECT_NE(r.output.find(" T mem_compress\n"), std::string::npos);
  EXPECT_NE(r.output.find(" T mem_uncompress\n"), std::string::npos);
}

TEST(GzipExports, PythonLoadsTheLibraryAndRoundTrips) {
  const auto r = RunCommand(SanitizerPreload() + "python3 " +
                                ShellQuote(SourceDir() + "/tests/toolkit_codecs/gzip_exports_check.py") + " " +
                                ShellQuote(Library()),
                            {}, true);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("ok"), std::string::npos) << r.output;
}
