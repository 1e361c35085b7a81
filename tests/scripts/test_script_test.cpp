// scripts/test as a developer meets it: --help prints its usage and touches
// nothing, a PATTERN builds the debug tree and runs only the matching tests
// (no fuzzing, packages only when some are missing), no argument does the
// whole run, a wrong command line is refused, and CMAKE_BUILD_PARALLEL_LEVEL,
// when set, is the number of jobs (else nproc's), and anything the tests
// leave in their temporary folder fails the run. Run from a copy of
// scripts/ with stand-ins for cmake, ctest and the package tools.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script_tree.h"

namespace {

using scripttest::ScriptTree;
using testsupport::RunCommand;

// What nproc says, as the script passes it to -j.
std::string Jobs() {
  std::string jobs = RunCommand("nproc").output;
  return jobs.substr(0, jobs.find('\n'));
}

TEST(TestScript, HelpPrintsTheUsageAndChangesNothing) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    ScriptTree tree;
    for (const char* program : {"cmake", "ctest", "apt-get", "sudo", "npm", "dpkg-query", "ninja"}) {
      tree.StandIn(program);
    }
    const std::string before = tree.Listing();
    const auto result = RunCommand(tree.Command("test", option) + " 2>&1");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.rfind("usage: scripts/test [PATTERN]\n", 0), 0u) << result.output;
    EXPECT_NE(result.output.find("scripts/test 'Startup\\.MissingIni'"), std::string::npos) << result.output;
    EXPECT_EQ(tree.Calls(), std::vector<std::string>{});
    EXPECT_EQ(tree.Listing(), before);
  }
}

TEST(TestScript, RunsWhatItsArgumentsAskFor) {
  const std::string jobs = Jobs();
  struct Case {
    const char* what;
    std::string args;
    bool installed;  // what dpkg-query says of every package
    int exitCode;
    std::vector<std::string> calls;  // dpkg-query's left out
    std::string jobsSetting = "";    // CMAKE_BUILD_PARALLEL_LEVEL (empty: unset)
  };
  const std::vector<Case> cases = {
      {"a pattern, all installed", "'Startup\\.'", true, 0,
       {"cmake --preset debug", "cmake --build --preset debug -j " + jobs,
        "ctest --preset debug -j " + jobs + " -R Startup\\."}},
      {"a pattern, a package missing", "'Startup\\.'", false, 0,
       {"apt-get update", "apt-get install -y --no-install-recommends -o Dpkg::Progress-Fancy=0",
        "cmake --preset debug", "cmake --build --preset debug -j " + jobs,
        "ctest --preset debug -j " + jobs + " -R Startup\\."}},
      {"the whole run", "", true, 0,
       {"cmake --preset debug", "cmake --build --preset debug -j " + jobs, "cmake --preset fuzz",
        "cmake --build --preset fuzz -j " + jobs + " --target fuzz_targets", "ctest --preset fuzz -N -L ^fuzz$",
        "ctest --preset debug -j " + jobs}},
      {"a pattern, the jobs set", "'Startup\\.'", true, 0,
       {"cmake --preset debug", "cmake --build --preset debug -j 2", "ctest --preset debug -j 2 -R Startup\\."},
       "2"},
      {"the whole run, the jobs set", "", true, 0,
       {"cmake --preset debug", "cmake --build --preset debug -j 2", "cmake --preset fuzz",
        "cmake --build --preset fuzz -j 2 --target fuzz_targets", "ctest --preset fuzz -N -L ^fuzz$",
        "ctest --preset debug -j 2"},
       "2"},
      {"an unknown option", "--bogus", true, 2, {}},
      {"two patterns", "A B", true, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptTree tree;
    for (const char* program : {"cmake", "ctest", "npm", "ninja"}) tree.StandIn(program);
    tree.StandIn("dpkg-query", c.installed ? "echo 'install ok installed'" : "exit 1");
    // Whether or not the test runs as root, apt-get is reached through sudo
    // or directly: the stand-in for sudo runs what it is given.
    tree.StandIn("sudo", "exec \"$@\"");
    tree.StandIn("apt-get");
    const std::string environment = c.jobsSetting.empty()
                                        ? "env -u CMAKE_BUILD_PARALLEL_LEVEL "
                                        : "env CMAKE_BUILD_PARALLEL_LEVEL=" + c.jobsSetting + " ";
    const auto result = RunCommand(environment + tree.Command("test", c.args) + " 2>&1");
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    std::vector<std::string> calls = tree.Calls({"dpkg-query", "sudo"});
    // apt-get install names every missing package: only its start is compared.
    for (std::string& call : calls) {
      if (call.rfind("apt-get install", 0) == 0) call = call.substr(0, call.find(" -o Dpkg::Progress-Fancy=0") + 26);
    }
    EXPECT_EQ(calls, c.calls) << result.output;
    if (c.exitCode == 2) {
      EXPECT_NE(result.output.find("usage: scripts/test [PATTERN]"), std::string::npos) << result.output;
    }
  }
}

// Whatever the tests leave in the temporary folder the script gives them
// fails the run and is named, be it a fixture's folder, a shared folder of
// another name or a file; a run that leaves nothing passes.
TEST(TestScript, FailsWhenTheTestsLeaveAnythingInTheirTemporaryFolder) {
  struct Case {
    const char* what;
    std::string left;  // shell text the ctest stand-in runs
    std::string named;  // what the failure names (empty: it passes)
  };
  const std::vector<Case> cases = {
      {"nothing", "true", ""},
      {"a fixture's folder", "mkdir \"$TMPDIR/corvane-test-abc123\"", "corvane-test-abc123"},
      {"an empty shared folder", "mkdir \"$TMPDIR/corvane-page-files\"", "corvane-page-files"},
      {"a file", "touch \"$TMPDIR/stray.log\"", "stray.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptTree tree;
    for (const char* program : {"cmake", "npm", "ninja", "apt-get", "sudo"}) tree.StandIn(program);
    tree.StandIn("dpkg-query", "echo 'install ok installed'");
    tree.StandIn("ctest", c.left);
    const auto result = RunCommand(tree.Command("test", "'Startup\\.'") + " 2>&1");
    EXPECT_EQ(result.exitCode, c.named.empty() ? 0 : 1) << result.output;
    if (!c.named.empty()) {
      EXPECT_NE(result.output.find("test: the tests left temporary files or folders behind: " + c.named), std::string::npos)
          << result.output;
    }
  }
}

}  // namespace
