// scripts/run started twice: the first start prints how to use the service
// on the port it listens on; the second, while the first runs, prints
// sealhost's own line saying another instance holds the lock, no curl lines,
// and ends with sealhost's status. Run from a copy of scripts/ whose product
// folder (build/run/bin) is the built one, with a stand-in for cmake and a
// demo folder prepared on a free port. The page's address it prints names
// the service's port unless that is the page's own default, 18443 (a
// stand-in sealhost says which port it took).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "sealhost_fixture.h"
#include "script_tree.h"

namespace {

using scripttest::ScriptTree;
using testsupport::RunCommand;
using testsupport::ShellQuote;

// A scripts/run in the background, in a process group of its own, its
// output (both streams) in a file; ended (SIGTERM, then SIGKILL to its group)
// at destruction.
class BackgroundRun {
 public:
  BackgroundRun(const std::string& command, const std::string& outputFile) : output_(outputFile) {
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int null = open("/dev/null", O_RDONLY);
      if (out < 0 || null < 0) _exit(127);
      dup2(null, 0);
      dup2(out, 1);
      dup2(out, 2);
      execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid_ > 0) setpgid(pid_, pid_);
  }
  ~BackgroundRun() {
    if (pid_ <= 0) return;
    if (!Stop(30000)) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Waits until the output holds `text`; false when the run ended first or
  // `waitMs` passed.
  bool WaitFor(const std::string& text, int waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Output().find(text) != std::string::npos) return true;
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        pid_ = -1;
        return Output().find(text) != std::string::npos;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // SIGTERM to the script (as Ctrl-C's stop); true when it ends within `waitMs`.
  bool Stop(int waitMs) {
    if (pid_ <= 0) return true;
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string Output() const { return testsupport::ReadFile(output_); }

 private:
  std::string output_;
  pid_t pid_ = -1;
  int status_ = 0;
};

// The copy's demo folder as a first scripts/run leaves it: TLS files made as
// the demo's are, the settings naming `port`, the demo user marked as made.
void PrepareDemo(const ScriptTree& tree, int port) {
  const std::string demo = tree.root() + "/demo";
  ASSERT_TRUE(testsupport::MakeTestTlsFiles(demo, "demo-password"));
  testsupport::WriteFile(demo + "/CorvanesealhostPort.ini", "[port1]\nport=" + std::to_string(port) +
                                                                "\n[settings]\nkeypassword=demo-password\n");
  ASSERT_EQ(mkdir((demo + "/user").c_str(), 0700), 0);
  testsupport::WriteFile(demo + "/user/done", "");
}

// What scripts/run prints, in a copy of the tree, for a stand-in sealhost
// that says it took `port` and then waits to be stopped; the copy's demo
// folder in `demo`.
std::string SaidByARunOnPort(int port, std::string& demo) {
  testsupport::ScopedHome home;
  ScriptTree tree;
  tree.StandIn("cmake");
  tree.StandIn("dpkg-query", "echo 'install ok installed'");
  tree.StandIn("apt-get", "exit 1");
  demo = tree.root() + "/demo";
  PrepareDemo(tree, port);
  const std::string bin = tree.root() + "/build/run/bin";
  EXPECT_EQ(RunCommand("mkdir -p " + ShellQuote(bin)).exitCode, 0);
  testsupport::WriteFile(bin + "/sealhost", "#!/bin/sh\necho 'sealhost: listening on https://127.0.0.1:" +
                                                std::to_string(port) + "; log off' >&2\nexec sleep 600\n");
  EXPECT_EQ(chmod((bin + "/sealhost").c_str(), 0755), 0);

  BackgroundRun run(tree.Command("run"), tree.root() + "/../run.txt");
  EXPECT_TRUE(run.WaitFor("sealhost: Ctrl-C stops it.\n", 60000)) << run.Output();
  const std::string said = run.Output();
  EXPECT_TRUE(run.Stop(30000)) << run.Output();
  return said;
}

TEST(RunScript, ThePagesAddressNamesTheServiceUnlessItServesOnTheDefaultPort) {
  struct Case {
    int port;
    std::string page;
  };
  const Case cases[] = {
      {18443, "http://127.0.0.1:8000/page.html in a browser"},
      {18444, "http://127.0.0.1:8000/page.html?service=https://127.0.0.1:18444 in a browser"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    std::string demo;
    const std::string said = SaidByARunOnPort(c.port, demo);
    EXPECT_NE(said.find("\n  " + c.page + " that trusts "), std::string::npos) << said;
    EXPECT_EQ(said.find("?service=") != std::string::npos, c.port != 18443) << said;
  }
}

// The demo user's tools read its stores and soft tokens only with the
// environment the service runs with: scripts/run prints it to paste.
TEST(RunScript, PrintsTheDemoUsersEnvironmentForItsTools) {
  std::string demo;
  const std::string said = SaidByARunOnPort(18443, demo);
  EXPECT_NE(said.find("\n  export XDG_DATA_HOME='" + demo + "/home/.local/share' XDG_CONFIG_HOME='" + demo +
                      "/home/.config' CORVANE_MACHINE_DIR='" + demo + "/machine'\n"),
            std::string::npos)
      << said;
}

// The demo's page server listens on 127.0.0.1 alone, so the demo allows
// http://127.0.0.1:8000 and no longer http://localhost:8000, whose host names
// ::1 too: settings that an earlier scripts/run wrote lose that origin and
// keep everything else, the file still the user's alone.
TEST(RunScript, AnEarlierDemosSettingsLoseTheLocalhostPageOrigin) {
  testsupport::ScopedHome home;
  ScriptTree tree;
  tree.StandIn("cmake");
  tree.StandIn("dpkg-query", "echo 'install ok installed'");
  tree.StandIn("apt-get", "exit 1");
  ASSERT_NO_FATAL_FAILURE(PrepareDemo(tree, 18443));
  const std::string ini = tree.root() + "/demo/CorvanesealhostPort.ini";
  const std::string kept = "[port1]\nport=18443\n[settings]\nkeypassword=demo-password\n[origins]\n"
                           "origin1=https://127.0.0.1:18443\norigin2=http://127.0.0.1:8000\n";
  testsupport::WriteFile(ini, kept + "origin3=http://localhost:8000\n");
  ASSERT_EQ(chmod(ini.c_str(), 0600), 0);
  // A sealhost that says it took the port and then waits to be stopped.
  const std::string bin = tree.root() + "/build/run/bin";
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(bin)).exitCode, 0);
  testsupport::WriteFile(bin + "/sealhost", "#!/bin/sh\necho 'sealhost: listening on https://127.0.0.1:18443; "
                                            "log off' >&2\nexec sleep 600\n");
  ASSERT_EQ(chmod((bin + "/sealhost").c_str(), 0755), 0);

  BackgroundRun run(tree.Command("run"), tree.root() + "/../run.txt");
  ASSERT_TRUE(run.WaitFor("sealhost: Ctrl-C stops it.\n", 60000)) << run.Output();
  EXPECT_EQ(testsupport::ReadFile(ini), kept);
  struct stat info {};
  ASSERT_EQ(stat(ini.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(run.Output().find("no longer allow http://localhost:8000"), std::string::npos) << run.Output();
  EXPECT_TRUE(run.Stop(30000)) << run.Output();
  // The script that writes a new demo's settings allows the 127.0.0.1 page alone.
  const std::string script = testsupport::ReadFile(testsupport::SourceDir() + "/scripts/run");
  EXPECT_NE(script.find("\norigin2=http://127.0.0.1:8000\nINI\n"), std::string::npos);
}

TEST(RunScript, ASecondStartPrintsOnlySealhostsLineAndItsStatus) {
  testsupport::ScopedHome home;
  ScriptTree tree;
  tree.StandIn("cmake");  // the product is the one this build made
  tree.StandIn("dpkg-query", "echo 'install ok installed'");
  tree.StandIn("apt-get", "exit 1");
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(tree.root() + "/build/run") + " && ln -s " +
                       ShellQuote(testsupport::BinDir()) + " " + ShellQuote(tree.root() + "/build/run/bin"))
                .exitCode,
            0);
  // The demo folder as a first scripts/run leaves it, on a free port and
  // without the demo user's certificates.
  const std::string demo = tree.root() + "/demo";
  const int port = testsupport::FreeLoopbackPort();
  ASSERT_NE(port, 0);
  ASSERT_NO_FATAL_FAILURE(PrepareDemo(tree, port));

  const std::string url = "https://127.0.0.1:" + std::to_string(port);
  BackgroundRun first(tree.Command("run"), tree.root() + "/../first.txt");
  ASSERT_TRUE(first.WaitFor("sealhost: Ctrl-C stops it.\n", 120000)) << first.Output();
  const std::string said = first.Output();
  EXPECT_TRUE(std::regex_search(said, std::regex("(^|\n)sealhost: listening on " + url + "; log [^\n]+\n")))
      << said;
  EXPECT_NE(said.find(url + "/GetVersion\n"), std::string::npos) << said;
  if (port != 18443) {
    EXPECT_NE(said.find("/page.html?service=" + url + " "), std::string::npos) << said;
  }

  const auto second = RunCommand(tree.Command("run") + " 2>&1");
  EXPECT_EQ(second.exitCode, 1) << second.output;
  const std::string line = "sealhost: another sealhost of this user is already running";
  const size_t at = second.output.find(line);
  ASSERT_NE(at, std::string::npos) << second.output;
  // Its line is the last one: no curl lines, nothing on how to use it.
  EXPECT_EQ(second.output.find('\n', at), second.output.size() - 1) << second.output;
  EXPECT_EQ(second.output.find("curl"), std::string::npos) << second.output;
  EXPECT_EQ(second.output.find("Ctrl-C"), std::string::npos) << second.output;
  EXPECT_EQ(second.output.find("program folder"), std::string::npos) << second.output;

  // The first instance still answers, and ends when stopped.
  const auto version = RunCommand("curl -s --max-time 10 --cacert " + ShellQuote(demo + "/cert/serverroot.pem") +
                                  " " + url + "/GetVersion");
  EXPECT_NE(version.output.find("\"Version\""), std::string::npos) << version.output;
  EXPECT_TRUE(first.Stop(30000)) << first.Output();
}

}  // namespace
