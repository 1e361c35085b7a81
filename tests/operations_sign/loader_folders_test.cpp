// The loader never searches a folder that pages may write. The service is
// started from a folder pages write into (a listed page folder, the download
// folder) with LD_LIBRARY_PATH holding an empty entry, which glibc reads as
// the working folder. A page moves a library out of the form cache into that
// folder with "/PelFormFileGetFile", then names as P11FilePath a module that
// root installed and that needs that library. The library's constructor
// never runs: the service works from "/", the module does not load and the
// route answers as for any module that cannot be loaded. The page's write
// into the folder the service was started from still succeeds.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "sign_client.h"

namespace {

using signtest::Ask;
using signtest::AskOne;
using signtest::Code;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr char kMarkName[] = "libcorvane_loader_mark.so";

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

std::string WorkingFolderOf(pid_t pid) {
  char target[PATH_MAX + 1] = {};
  const ssize_t length = readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), target, PATH_MAX);
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

TEST(LoaderFolders, ALibraryAPagePutsInTheStartFolderNeverLoads) {
  REQUIRE_PEER(geteuid() == 0, "root (to install a module under /opt)");
  const testsupport::RootLibraryFolder root;
  ASSERT_TRUE(root.made());
  const std::string module = root.Install(testsupport::TestBinDir() + "/module_needing_mark.so", "libvendor-p11.so");
  ASSERT_FALSE(module.empty());
  const std::string mark = ReadFile(testsupport::TestBinDir() + "/" + kMarkName);
  ASSERT_FALSE(mark.empty());

  struct Row {
    const char* what;
    bool downloadFolder;  // started in the download folder, else in a listed page folder
    std::string libraryPath;
  };
  const std::vector<Row> rows = {
      {"a trailing empty entry", false, "/nonexistent/vendor/lib:"},
      {"a leading empty entry", false, ":/nonexistent/vendor/lib"},
      {"an empty entry between two", false, "/nonexistent/vendor/lib::/nonexistent/other/lib"},
      {"the download folder, a trailing empty entry", true, "/nonexistent/vendor/lib:"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    testsupport::ScopedHome home;
    const testsupport::PageFilesDir listed;
    const std::string downloads = home.path() + "/Downloads";
    ASSERT_EQ(mkdir(downloads.c_str(), 0700), 0);
    const std::string start = row.downloadFolder ? downloads : listed.path();
    testsupport::SealhostProcess::Options options;
    options.workingFolder = start;
    options.environment = {{"LD_LIBRARY_PATH", row.libraryPath}};
    testsupport::SealhostProcess service(options);
    ASSERT_TRUE(service.Start()) << service.Error();
    EXPECT_EQ(WorkingFolderOf(service.pid()), "/");

    // The library waits in the form cache, where an opened form puts a file.
    const std::string cache = std::string(std::getenv("XDG_CONFIG_HOME")) + "/corvane/cache";
    ASSERT_EQ(testsupport::RunCommand("mkdir -p -m 700 " + testsupport::ShellQuote(cache)).exitCode, 0);
    WriteFile(cache + "/" + kMarkName, mark);
    const testsupport::PageFilesDir scratch;
    EXPECT_EQ(Ask(service, scratch, "/PelFormFileGetFile", {{"FileName", kMarkName}, {"FilePathName", start + "/" + kMarkName}}),
              "[{\"errorCode\":\"0\"}]");
    EXPECT_EQ(ReadFile(start + "/" + kMarkName), mark) << "the page could not write into the folder the service started in";

    EXPECT_EQ(Code(AskOne(service, scratch, "/PelKWPNGetKEYSN", {{"P11FilePath", module}})), "-20215");
    EXPECT_FALSE(Exists(home.path() + "/constructor-ran")) << "the library the page planted ran inside the service";
    EXPECT_TRUE(service.Running());
  }
}

}  // namespace
