// Helpers shared by the test programs: private temporary folders, a private
// HOME for each test, running real peer programs and reading their output.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under $TMPDIR (or /tmp), or under `base`, removed with its
// content at the end.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The folder that test services list in [pagefolders] unless a test says
// otherwise: pages may read and write files there. It holds no service's own
// place. One for each test process ($TMPDIR/corvane-page-files-XXXXXX),
// made at the first call and removed with its content when the process ends.
std::string PageFilesBase();

// A fresh folder inside PageFilesBase(), for the files a test hands a
// service by path.
class PageFilesDir : public TempDir {
 public:
  PageFilesDir() : TempDir(PageFilesBase()) {}
};

// A fresh folder under /opt (a system library folder), owned by root and
// closed to group and others, as a package installs libraries; only root can
// make one (made() is false otherwise). Install copies a file in as root's,
// mode 0644. Removed with its files at destruction.
class RootLibraryFolder {
 public:
  RootLibraryFolder();
  ~RootLibraryFolder();
  RootLibraryFolder(const RootLibraryFolder&) = delete;
  RootLibraryFolder& operator=(const RootLibraryFolder&) = delete;
  bool made() const { return !path_.empty(); }
  // The installed file's path; empty when the copy failed.
  std::string Install(const std::string& source, const std::string& name) const;

 private:
  std::string path_;
};

// Points HOME, the XDG folders and the machine-wide folder into a fresh
// temporary folder, and gives named shared memory a namespace of its own,
// for the life of the object; restores them after. Child processes inherit
// all of it, so tests that run at once never meet each other's objects.
class ScopedHome {
 public:
  ScopedHome();
  ~ScopedHome();
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::vector<std::pair<std::string, std::string>> saved_;
  std::vector<std::string> unset_;
};

// Sets one environment variable for the life of the object (the variable
// removed when `value` is null), then puts back what stood there before.
class ScopedEnvironmentValue {
 public:
  ScopedEnvironmentValue(const char* name, const char* value);
  ~ScopedEnvironmentValue();
  ScopedEnvironmentValue(const ScopedEnvironmentValue&) = delete;
  ScopedEnvironmentValue& operator=(const ScopedEnvironmentValue&) = delete;

 private:
  std::string name_;
  bool hadValue_ = false;
  std::string oldValue_;
};

struct CommandResult {
  int exitCode = -1;  // the program's exit status, or -1 when it did not exit normally
  std::string output; // standard output (standard error too when asked)
};

// Runs a shell command line; `input` goes to its standard input.
CommandResult RunCommand(const std::string& command, const std::string& input = {},
                         bool mergeStderr = false);
// A shell command that runs `program` with argv[0] set to `argv0` (through
// bash's exec -a), followed by `args` (already quoted as needed).
std::string CommandWithArgv0(const std::string& argv0, const std::string& program,
                             const std::string& args = "");
// Quotes a text for /bin/sh.
std::string ShellQuote(const std::string& text);
bool HaveProgram(const std::string& name);
// The npm package sm-crypto under tests/peers and node to run it.
bool HaveSmCrypto();
// True when the environment says CI=true: a missing peer is then a failure.
bool RunningUnderCi();

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
bool FileExists(const std::string& path);

// Source folder, the folder of the product's built programs and modules, and
// the folder of the test programs and the modules only tests load (variants,
// fakes, fixtures) (the build defaults; CORVANE_SOURCE_DIR, CORVANE_BIN_DIR
// and CORVANE_TEST_BIN_DIR override them).
std::string SourceDir();
std::string BinDir();
std::string TestBinDir();

// Hex text of bytes (lower case) and back.
std::string ToHex(const std::string& bytes);
std::string FromHex(const std::string& hex);

}  // namespace testsupport

// Ends a test whose peer is missing: skipped on a developer's machine, failed
// under CI (CI=true), so that CI cannot pass without its peers.
#define REQUIRE_PEER(available, peer)                                          \
  do {                                                                         \
    if (!(available)) {                                                        \
      if (::testsupport::RunningUnderCi()) FAIL() << (peer) << " is missing";  \
      GTEST_SKIP() << (peer) << " is not installed (scripts/install-deps)";    \
    }                                                                          \
  } while (0)
