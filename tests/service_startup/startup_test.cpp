#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/named_mutex.h"
#include "sealhost_fixture.h"
#include "service/startup.h"
#include "test_support.h"

using namespace testsupport;

namespace {

// Runs the real sealhost with its program folder set to `folder` through
// argv[0], in the private home of the test.
CommandResult RunSealhost(const std::string& folder, const std::string& extraArgs = "") {
  return RunCommand(CommandWithArgv0(folder + "/sealhost", BinDir() + "/sealhost", extraArgs), "", true);
}

std::string TempLog(const ScopedHome& home) {
  return ReadFile(home.path() + "/.local/share/corvane/Temp/CorvanesealhostLog0");
}

// Every file and folder under `folder`, one per line.
std::string Listing(const std::string& folder) {
  return RunCommand("cd " + ShellQuote(folder) + " && find . | sort").output;
}

}  // namespace

TEST(Startup, MissingIniEndsWithItsLogLineAndSaysWhy) {
  ScopedHome home;
  TempDir folder;
  auto result = RunSealhost(folder.path());
  EXPECT_EQ(result.exitCode, 1);
  // One line, on standard error; nothing else on either stream.
  EXPECT_EQ(result.output, "sealhost: no settings file " + folder.path() + "/CorvanesealhostPort.ini\n");
  std::string log = TempLog(home);
  EXPECT_NE(log.find(" E     0 CorvanePellaryQDX 'Port INI File not exists'"), std::string::npos) << log;
  EXPECT_EQ(log.find("PellaryQDX start"), std::string::npos);
}

TEST(Startup, AnIniThatCannotBeReadIsNamedAsTheProblem) {
  struct Case {
    const char* what;
    const char* logged;
    const char* said;
  };
  const Case cases[] = {
      {"symlink", "'Port INI File is a symbolic link, not read'", "not read: it is a symbolic link\n"},
      {"oversized", "'Port INI File is larger than 16 MiB, not read'",
       "not read: it is larger than 16 MiB\n"},
      {"folder", "'Port INI File is not a regular file, not read'", "not read: it is not a regular file\n"},
  };
  for (const Case& c : cases) {
    ScopedHome home;
    TempDir folder;
    const std::string ini = folder / "CorvanesealhostPort.ini";
    const std::string what = c.what;
    if (what == "symlink") {
      WriteFile(folder / "real.ini", "[port1]\nport=1\n[settings]\nkeypassword=x\n");
      ASSERT_EQ(symlink((folder / "real.ini").c_str(), ini.c_str()), 0);
    } else if (what == "oversized") {
      WriteFile(ini, "[port1]\nport=1\n" + std::string((16u << 20) + 1, ';'));
    } else {
      ASSERT_EQ(mkdir(ini.c_str(), 0700), 0);
    }
    auto result = RunSealhost(folder.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("sealhost: settings file " + ini + " " + c.said), std::string::npos)
        << result.output;
    std::string log = TempLog(home);
    EXPECT_NE(log.find(std::string(" E     0 CorvanePellaryQDX ") + c.logged), std::string::npos) << what << log;
    EXPECT_EQ(log.find("password"), std::string::npos) << what << log;
    EXPECT_EQ(log.find("PellaryQDX start"), std::string::npos) << what << log;
  }
}

TEST(Startup, DebugCodeLogsIntoDebuglogFolderOnlyWhenItExists) {
  struct Case {
    bool makeFolder;
    const char* argument;
    bool expectDebugLog;
  } cases[] = {{true, "40617253", true}, {false, "40617253", false}, {true, "40617253x", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.argument) + (c.makeFolder ? " with folder" : " without folder"));
    ScopedHome home;
    TempDir folder;
    if (c.makeFolder) mkdir((folder / "debuglog").c_str(), 0700);
    EXPECT_EQ(RunSealhost(folder.path(), c.argument).exitCode, 1);
    std::string debugLog = ReadFile(folder / "debuglog/CorvanesealhostDebugLog0");
    std::string tempLog = TempLog(home);
    EXPECT_EQ(debugLog.find("Port INI File not exists") != std::string::npos, c.expectDebugLog);
    // The program folder is a line of the debug log only.
    EXPECT_EQ(debugLog.find(" CorvanePellaryQDX 'strPath:" + folder.path() + "/.'") != std::string::npos,
              c.expectDebugLog)
        << debugLog;
    EXPECT_EQ(tempLog.find("strPath:"), std::string::npos) << tempLog;
    EXPECT_EQ(tempLog.find("Port INI File not exists") != std::string::npos, !c.expectDebugLog);
  }
}

TEST(Startup, RunsUntilTheServerReturnsAndHoldsTheInstanceLock) {
  ScopedHome home;
  TempDir folder;
  // No TLS files: the server's set-up fails and the program shuts down.
  WriteFile(folder / "CorvanesealhostPort.ini", "[port1]\nport=0\n");
  auto result = RunSealhost(folder.path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("sealhost: not started: cannot read the root certificate " + folder.path() +
                               "/cert/serverroot.pem: No such file or directory\n"),
            std::string::npos)
      << result.output;
  std::string log = TempLog(home);
  size_t start = log.find(" N     0 CorvanePellaryQDX 'PellaryQDX start...'");
  size_t close = log.find(" N     0 CorvanePellaryQDX 'PellaryQDX close'");
  EXPECT_NE(start, std::string::npos) << log;
  EXPECT_NE(close, std::string::npos) << log;
  EXPECT_LT(start, close);
  // Without the firm's modules in the folder, both are reported and start-up goes on.
  EXPECT_NE(log.find("dorv.dll load fail"), std::string::npos);
  EXPECT_NE(log.find("hwsnap.dll load fail"), std::string::npos);
}

TEST(Startup, SecondInstanceEndsWhileTheLockIsHeldAndSaysWhy) {
  ScopedHome home;
  TempDir folder;
  WriteFile(folder / "CorvanesealhostPort.ini", "[port1]\nport=0\n");
  // Hold the instance lock from another process (util-linux flock), as a
  // running first instance does.
  std::string lockPath = platform::NamedMutex::LockPath(kInstanceMutexName);
  ASSERT_FALSE(lockPath.empty());
  auto result = RunCommand("flock -n " + ShellQuote(lockPath) + " " +
                           CommandWithArgv0(folder / "sealhost", BinDir() + "/sealhost"),
                           "", true);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("sealhost: another sealhost of this user is already running (it holds " + lockPath +
                               ")\n"),
            std::string::npos)
      << result.output;
  std::string log = TempLog(home);
  EXPECT_NE(log.find("'PellaryQDX already running...'"), std::string::npos) << log;
  EXPECT_EQ(log.find("PellaryQDX start"), std::string::npos);
}

TEST(Startup, HelpPrintsTheUsageAndStartsNothing) {
  for (const char* arguments : {"--help", "-h", "40617253 --help"}) {
    SCOPED_TRACE(arguments);
    ScopedHome home;
    TempDir folder, scratch;
    // A program folder it would start from (settings, TLS files, a free
    // port), with a debuglog folder for the debug code to write into.
    ASSERT_TRUE(MakeTestTlsFiles(folder.path(), "help-password"));
    const int port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    WriteFile(folder / "CorvanesealhostPort.ini",
              "[port1]\nport=" + std::to_string(port) + "\n[settings]\nkeypassword=help-password\n");
    ASSERT_EQ(mkdir((folder / "debuglog").c_str(), 0700), 0);
    const std::string homeBefore = Listing(home.path());
    const std::string folderBefore = Listing(folder.path());

    // Bounded: a sealhost that started instead would serve until stopped.
    const auto result = RunCommand("timeout 20 " + CommandWithArgv0(folder / "sealhost", BinDir() + "/sealhost", arguments) +
                                   " 2>" + ShellQuote(scratch / "stderr"));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.rfind("usage: sealhost [PATH] [40617253]\n", 0), 0u) << result.output;
    EXPECT_NE(result.output.find("--help, -h"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("One instance runs per runtime folder"), std::string::npos) << result.output;
    EXPECT_EQ(ReadFile(scratch / "stderr"), "");
    // Nothing written: no log, no debug log, no instance lock, no port block.
    EXPECT_EQ(Listing(home.path()), homeBefore);
    EXPECT_EQ(Listing(folder.path()), folderBefore);
  }
}

// Each argument that the service does not use is named on a line of its
// own, quoted, cut and escaped, before whatever else the start says; the
// program's path, the debug code and the PATH that wins are used. A
// relative program folder is named as the absolute one it stands for.
TEST(Startup, EachArgumentItDoesNotUseIsNamedOnALineOfItsOwn) {
  ScopedHome home;
  TempDir folder;
  const std::string noSettings = "sealhost: no settings file " + folder.path() + "/CorvanesealhostPort.ini\n";
  std::string many, manySaid;
  for (int i = 1; i <= 20; ++i) {
    many += " x" + std::to_string(i);
    if (i <= 16) manySaid += "sealhost: ignoring argument 'x" + std::to_string(i) + "'\n";
  }
  struct Row {
    const char* what;
    std::string args;  // as bash reads them
    std::string said;  // all of standard error and output
  };
  const std::vector<Row> rows = {
      {"an unknown option", "--bogus", "sealhost: ignoring argument '--bogus'\n" + noSettings},
      {"a word", "start", "sealhost: ignoring argument 'start'\n" + noSettings},
      {"an option and its value", "-p 18445",
       "sealhost: ignoring argument '-p'\nsealhost: ignoring argument '18445'\n" + noSettings},
      {"the debug code is used", "40617253", noSettings},
      {"a later PATH wins over an earlier one", "/a/b /c/d",
       "sealhost: ignoring argument '/a/b'\nsealhost: no settings file /c/CorvanesealhostPort.ini\n"},
      {"control bytes are escaped", "$'tab\\there\\x1b[31m'",
       "sealhost: ignoring argument 'tab\\there\\x1B[31m'\n" + noSettings},
      {"a long one is cut", std::string(300, 'a'),
       "sealhost: ignoring argument '" + std::string(128, 'a') + "...[172 bytes cut]'\n" + noSettings},
      {"past sixteen, a count", many, manySaid + "sealhost: ignoring 4 more arguments\n" + noSettings},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto result = RunSealhost(folder.path(), row.args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, row.said);
  }
  // Started as ./sealhost from its folder: the folder is named absolute.
  const auto relative =
      RunCommand("cd " + ShellQuote(folder.path()) + " && " + CommandWithArgv0("./sealhost", BinDir() + "/sealhost"), "", true);
  EXPECT_EQ(relative.exitCode, 1);
  EXPECT_EQ(relative.output, noSettings);
}

// With a program folder, an argument it does not use is named and the
// service starts anyway, on the port of its settings; it works from "/",
// not from the folder it was started in.
TEST(Startup, AnUnusedArgumentIsNamedAndTheServiceWorksFromTheRoot) {
  ScopedHome home;
  TempDir start;
  SealhostProcess::Options options;
  options.arguments = {"--port=9999"};
  options.keepStderr = true;
  options.workingFolder = start.path();
  SealhostProcess service(options);
  ASSERT_TRUE(service.Start()) << service.Error();
  EXPECT_EQ(service.StderrText().rfind("sealhost: ignoring argument '--port=9999'\nsealhost: listening on https://127.0.0.1:" +
                                           std::to_string(service.port()) + ";",
                                       0),
            0u)
      << service.StderrText();
  char cwd[PATH_MAX + 1] = {};
  const ssize_t length = readlink(("/proc/" + std::to_string(service.pid()) + "/cwd").c_str(), cwd, PATH_MAX);
  EXPECT_EQ(std::string(cwd, length > 0 ? static_cast<size_t>(length) : 0), "/");
}

// A test that starts a service, run as a process of its own with a
// temporary folder of its own, leaves that folder as empty as it found it
// (the page folder the fixture lists included).
TEST(TestFolders, AServiceTestLeavesNothingInItsTemporaryFolder) {
  TempDir temp;
  char self[PATH_MAX + 1] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, PATH_MAX), 0);
  const auto result = RunCommand("TMPDIR=" + ShellQuote(temp.path()) + " " + ShellQuote(self) +
                                     " --gtest_filter=Startup.AnUnusedArgumentIsNamedAndTheServiceWorksFromTheRoot",
                                 "", true);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(RunCommand("ls -A " + ShellQuote(temp.path())).output, "");
}
