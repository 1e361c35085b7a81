// A copy of the source tree's scripts/ in a temporary folder ("tree"), run
// with a PATH whose first folder holds stand-ins for the programs a script
// must not reach from a test (cmake, ctest, apt-get, ...). Each stand-in
// appends its name and arguments as one line to a log and then runs its
// body (by default it succeeds). The scripts find their root from their own
// path, so they work on the copy and nothing of the source tree changes.
#pragma once

#include <string>
#include <vector>

#include "test_support.h"

namespace scripttest {

class ScriptTree {
 public:
  ScriptTree();
  // The copy's root: <root>/scripts/...
  std::string root() const { return folder_ / "tree"; }
  // Puts a stand-in for `program` first on the PATH; `body` is shell text
  // run after the call is logged.
  void StandIn(const std::string& program, const std::string& body = "exit 0");
  // The logged calls, one per line ("cmake --preset debug"), leaving out
  // those of the programs named in `ignored`.
  std::vector<std::string> Calls(const std::vector<std::string>& ignored = {}) const;
  // The shell command that runs scripts/<script> of the copy with `args`
  // (already quoted) and the stand-ins first on the PATH.
  std::string Command(const std::string& script, const std::string& args = "") const;
  // Every file and folder of the copy with its size and modification time.
  std::string Listing() const;

 private:
  testsupport::TempDir folder_;
};

}  // namespace scripttest
