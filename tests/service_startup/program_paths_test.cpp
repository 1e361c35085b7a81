#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "platform/known_folders.h"
#include "service/program_paths.h"
#include "test_support.h"

using namespace testsupport;

TEST(ProgramPaths, FolderAndDebugRules) {
  ScopedHome home;
  TempDir folder;
  mkdir((folder / "withdebug").c_str(), 0700);
  mkdir((folder / "withdebug/debuglog").c_str(), 0700);
  const std::string debugFolder = folder / "withdebug/";
  const std::string logInTemp = home.path() + "/.local/share/corvane/Temp/CorvanesealhostLog";
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = std::string(cwd) + (std::string(cwd) == "/" ? "" : "/");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string folder;  // empty: the folder of the test program
    bool debugLog;
    std::string logBase;
  } cases[] = {
      {"argv[0] sets the folder", {"/opt/corvane/sealhost"}, "/opt/corvane/", false, logInTemp},
      {"a later argument wins", {"/a/sealhost", "/b/c/x"}, "/b/c/", false, logInTemp},
      {"no slash: the program's own folder", {"sealhost"}, "", false, logInTemp},
      {"a relative folder is made absolute", {"./x/sealhost"}, here + "x/", false, logInTemp},
      {"a relative argument too", {"/a/sealhost", "y/"}, here + "y/", false, logInTemp},
      {"debug code without debuglog", {"/opt/sealhost", "40617253"}, "/opt/", false, logInTemp},
      {"debug code with debuglog", {debugFolder + "sealhost", "40617253"}, debugFolder, true,
       debugFolder + "debuglog/CorvanesealhostDebugLog"},
      {"a longer argument is not the code", {debugFolder + "sealhost", "40617253x"}, debugFolder, false,
       logInTemp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramPaths paths = ResolveProgramPaths(c.args);
    std::string expectedFolder = c.folder.empty() ? platform::ExecutableDir() : c.folder;
    EXPECT_EQ(paths.programFolder, expectedFolder);
    EXPECT_EQ(paths.iniPath, expectedFolder + "CorvanesealhostPort.ini");
    EXPECT_EQ(paths.debugLog, c.debugLog);
    EXPECT_EQ(paths.logBasePath, c.logBase);
  }
  EXPECT_NE(platform::ExecutableDir(), "./");
}
