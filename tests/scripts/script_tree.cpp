#include "script_tree.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <sstream>

namespace scripttest {

using testsupport::RunCommand;
using testsupport::ShellQuote;

ScriptTree::ScriptTree() {
  const auto copied = RunCommand("mkdir -p " + ShellQuote(root()) + " " + ShellQuote(folder_ / "fake") + " && cp -a " +
                                     ShellQuote(testsupport::SourceDir() + "/scripts") + " " + ShellQuote(root()),
                                 "", true);
  EXPECT_EQ(copied.exitCode, 0) << copied.output;
}

void ScriptTree::StandIn(const std::string& program, const std::string& body) {
  const std::string path = folder_ / ("fake/" + program);
  testsupport::WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"" + program + " $*\" >> " +
                                   ShellQuote(folder_ / "calls.log") + "\n" + body + "\n");
  chmod(path.c_str(), 0755);
}

std::vector<std::string> ScriptTree::Calls(const std::vector<std::string>& ignored) const {
  std::vector<std::string> calls;
  std::istringstream lines(testsupport::ReadFile(folder_ / "calls.log"));
  for (std::string line; std::getline(lines, line);) {
    const std::string program = line.substr(0, line.find(' '));
    bool skip = false;
    for (const std::string& name : ignored) skip = skip || name == program;
    if (!skip) calls.push_back(line);
  }
  return calls;
}

std::string ScriptTree::Command(const std::string& script, const std::string& args) const {
  return "env PATH=" + ShellQuote(folder_ / "fake") + ":\"$PATH\" " + ShellQuote(root() + "/scripts/" + script) +
         (args.empty() ? "" : " " + args);
}

std::string ScriptTree::Listing() const {
  return RunCommand("cd " + ShellQuote(root()) + " && find . -printf '%p %s %T@\\n' | sort").output;
}

}  // namespace scripttest
