// Which libraries a request may name: one installed by root in a system
// library folder (found through its resolved path, links followed), or one
// registered by path in the service's list or in the machine registry's SKF
// vendor list where no other account can change it; never one elsewhere,
// never one in the cache folder (even registered), never anything but an
// absolute path of a regular file.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/page_folders.h"
#include "platform/registry.h"
#include "test_support.h"
#include "toolkit/trusted_library.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;
using toolkit::TrustedLibraryPath;

// The C library as the loader found it (a root-installed system library).
std::string SystemLibrary() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&std::fclose), &info) == 0 || !info.dli_fname) return {};
  char real[PATH_MAX];
  return realpath(info.dli_fname, real) ? real : "";
}

class TrustedLibraries : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string content = ReadFile(testsupport::TestBinDir() + "/pkcs11_test_module.so");
    ASSERT_FALSE(content.empty());
    WriteFile(dir_ / "own.so", content);
    WriteFile(dir_ / "vendor.so", content);
    cache_ = toolkit::ServiceCacheDir();
    ASSERT_EQ(system(("mkdir -p " + testsupport::ShellQuote(cache_)).c_str()), 0);
    WriteFile(cache_ + "/planted.so", content);
    ASSERT_EQ(symlink(SystemLibrary().c_str(), (dir_ / "link-to-system.so").c_str()), 0);
    ASSERT_EQ(symlink((dir_ / "own.so").c_str(), (dir_ / "link-to-own.so").c_str()), 0);
  }
  void TearDown() override {
    toolkit::SetRegisteredLibraries({});
    platform::SetListedPageFolders({});
  }

  testsupport::ScopedHome home_;
  testsupport::TempDir dir_;
  std::string cache_;
};

TEST_F(TrustedLibraries, OnlyRootInstalledOrRegisteredFilesPass) {
  const std::string system = SystemLibrary();
  ASSERT_FALSE(system.empty());
  ASSERT_EQ(mkdir((dir_ / "open").c_str(), 0700), 0);
  ASSERT_EQ(chmod((dir_ / "open").c_str(), 0777), 0);
  WriteFile(dir_ / "open/own.so", ReadFile(dir_ / "own.so"));
  toolkit::SetRegisteredLibraries({dir_ / "own.so", cache_ + "/planted.so", "relative.so", dir_ / "open/own.so"});
  ASSERT_TRUE(platform::Registry::SetString(platform::RegistryHive::LocalMachine,
                                            "SOFTWARE\\OSCCACorvanePellary\\Vendor", "DriverPath32", dir_ / "vendor.so"));
  struct Case {
    std::string path;
    std::string trustedAs;  // empty: refused
  } cases[] = {
      {system, system},
      {dir_ / "link-to-system.so", system},
      {dir_ / "own.so", dir_ / "own.so"},
      {dir_ / "link-to-own.so", dir_ / "own.so"},
      {dir_ / "../" + dir_.path().substr(dir_.path().rfind('/') + 1) + "/own.so", dir_ / "own.so"},
      {dir_ / "vendor.so", dir_ / "vendor.so"},
      {cache_ + "/planted.so", ""},  // registered, but pages can plant files there
      {dir_ / "open/own.so", ""},     // registered, but others may replace it
      {dir_ / "unlisted.so", ""},
      {"relative.so", ""},
      {"", ""},
      {std::string("/usr/lib\0/x.so", 14), ""},
      {"/usr/lib", ""},
      {"/dev/null", ""},
      {"/nonexistent/x.so", ""},
  };
  WriteFile(dir_ / "unlisted.so", ReadFile(dir_ / "own.so"));
  for (const Case& c : cases) {
    std::string why;
    const std::optional<std::string> trusted = TrustedLibraryPath(c.path, &why);
    char real[PATH_MAX];
    const std::string expected = c.trustedAs.empty() || !realpath(c.trustedAs.c_str(), real) ? c.trustedAs : real;
    EXPECT_EQ(trusted.value_or(""), expected) << c.path << ": " << why;
    if (c.trustedAs.empty()) {
      EXPECT_EQ(toolkit::LoadTrustedLibrary(c.path, {}), nullptr) << c.path;
    }
  }
}

// A root-installed library loads only when its file exports the entry
// points asked (any one name of each group); a registered one loads as it
// is, whatever it exports.
TEST_F(TrustedLibraries, RootInstalledLibrariesMustExportTheEntryPointsAsked) {
  const std::string system = SystemLibrary();
  ASSERT_FALSE(system.empty());
  toolkit::SetRegisteredLibraries({dir_ / "own.so"});
  struct Case {
    std::string path;
    toolkit::EntryPoints needed;
    bool loads;
  } cases[] = {
      {system, {}, true},
      {system, {{"fclose"}, {"fopen"}}, true},
      {system, {{"no_such_function", "fclose"}}, true},
      {system, {{"C_GetFunctionList"}}, false},
      {system, {{"fclose"}, {"C_GetFunctionList"}}, false},
      {system, {{"stdin"}}, false},  // data, not a function
      {dir_ / "own.so", {{"no_such_function"}}, true},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(toolkit::LoadTrustedLibrary(c.path, c.needed, &error) != nullptr, c.loads) << c.path << ": " << error;
  }
}

// The places a page may not write to: a registered library's path, existing
// or not, and its folder, compared as resolved folders.
TEST_F(TrustedLibraries, RegisteredLibraryFoldersAreKnownBeforeTheLibraryExists) {
  ASSERT_EQ(mkdir((dir_ / "vendor").c_str(), 0700), 0);
  ASSERT_EQ(symlink((dir_ / "vendor").c_str(), (dir_ / "link").c_str()), 0);
  char real[PATH_MAX];
  ASSERT_NE(realpath(dir_.path().c_str(), real), nullptr);
  const std::string base = real;
  toolkit::SetRegisteredLibraries({dir_ / "link/absent.so", dir_ / "link-to-own.so", "relative.so"});
  struct Case {
    std::string path;
    bool registered;
  } cases[] = {
      {base + "/vendor/absent.so", true},
      {base + "/vendor/other.so", true},
      {base + "/own.so", true},  // the folder of a link's target, and of the link
      {base + "/vendor/deeper/x.so", false},
      {base + "/elsewhere/absent.so", false},
      {"/relative.so", false},
  };
  for (const Case& c : cases) EXPECT_EQ(toolkit::InRegisteredLibraryFolder(c.path), c.registered) << c.path;
}

// Nothing loads from where pages write: a registered library in the
// download folder, nor a root-installed one in a folder listed for pages
// (root's pages write root's files). A link in the download folder to a
// trusted library loads that library: what is loaded is the resolved path.
TEST_F(TrustedLibraries, NoLibraryLoadsFromAFolderPagesMayWrite) {
  REQUIRE_PEER(geteuid() == 0, "root (to install a library under /opt)");
  const testsupport::RootLibraryFolder folder;
  ASSERT_TRUE(folder.made());
  const std::string installed = folder.Install(testsupport::TestBinDir() + "/pkcs11_test_module.so", "libp11.so");
  ASSERT_FALSE(installed.empty());
  const std::string downloads = home_.path() + "/Downloads";
  ASSERT_EQ(mkdir(downloads.c_str(), 0755), 0);
  WriteFile(downloads + "/own.so", ReadFile(dir_ / "own.so"));
  ASSERT_EQ(symlink((dir_ / "own.so").c_str(), (downloads + "/link-to-own.so").c_str()), 0);
  toolkit::SetRegisteredLibraries({dir_ / "own.so", downloads + "/own.so"});
  const std::string listed = installed.substr(0, installed.rfind('/'));
  struct Case {
    std::string path;
    std::vector<std::string> listed;  // the page folders the settings list
    std::string trustedAs;            // empty: refused
    std::string why;
  } cases[] = {
      {installed, {}, installed, ""},
      {installed, {listed}, "", "a root-installed library where pages may write"},
      {downloads + "/own.so", {}, "", "an untrusted registered library (the folder " + downloads},
      {downloads + "/link-to-own.so", {}, dir_ / "own.so", ""},
  };
  for (const Case& c : cases) {
    platform::SetListedPageFolders(c.listed);
    std::string why;
    char real[PATH_MAX];
    const std::string expected = c.trustedAs.empty() || !realpath(c.trustedAs.c_str(), real) ? c.trustedAs : real;
    EXPECT_EQ(TrustedLibraryPath(c.path, &why).value_or(""), expected) << c.path << ": " << why;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.path << ": " << why;
    EXPECT_EQ(toolkit::LoadTrustedLibrary(c.path, {{"C_GetFunctionList"}}) != nullptr, !c.trustedAs.empty()) << c.path;
  }
  platform::SetListedPageFolders({});
}

TEST_F(TrustedLibraries, AFileInTheStickyTmpFolderNeverCountsAsRootInstalled) {
  char folder[] = "/tmp/trusted.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string planted = std::string(folder) + "/planted.so";
  WriteFile(planted, ReadFile(SystemLibrary()));
  chmod(folder, 0755);
  chmod(planted.c_str(), 0644);
  std::string why;
  EXPECT_EQ(TrustedLibraryPath(planted, &why), std::nullopt);
  EXPECT_NE(why.find("neither installed by root nor registered"), std::string::npos) << why;
  unlink(planted.c_str());
  rmdir(folder);
}

}  // namespace
