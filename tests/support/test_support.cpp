#include "test_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

std::string TempBase() {
  const char* base = std::getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}

// The page folder of one test process: made at its first use, open to
// other accounts as /tmp's folders are (services run as test accounts list
// it too), and removed with its content when the process that made it ends.
// A forked child that ends leaves it to its parent.
class ProcessPageFolder {
 public:
  ProcessPageFolder() : owner_(getpid()) {
    std::string pattern = TempBase() + "/corvane-page-files-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()) || chmod(buffer.data(), 0755) != 0) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
  }
  ~ProcessPageFolder() {
    if (getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ProcessPageFolder(const ProcessPageFolder&) = delete;
  ProcessPageFolder& operator=(const ProcessPageFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  pid_t owner_;
  std::string path_;
};

}  // namespace

std::string PageFilesBase() {
  static const ProcessPageFolder folder;
  return folder.path();
}

TempDir::TempDir() : TempDir(TempBase()) {}

TempDir::TempDir(const std::string& base) {
  std::string pattern = base + "/corvane-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

RootLibraryFolder::RootLibraryFolder() {
  if (geteuid() != 0) return;
  char pattern[] = "/opt/corvane-test-XXXXXX";
  if (!mkdtemp(pattern)) return;
  if (chmod(pattern, 0755) != 0) {
    rmdir(pattern);
    return;
  }
  path_ = pattern;
}

RootLibraryFolder::~RootLibraryFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string RootLibraryFolder::Install(const std::string& source, const std::string& name) const {
  if (path_.empty()) return std::string();
  const std::string target = path_ + "/" + name;
  std::error_code error;
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, error);
  if (error || chown(target.c_str(), 0, 0) != 0 || chmod(target.c_str(), 0644) != 0) return std::string();
  return target;
}

ScopedHome::ScopedHome() {
  const std::pair<const char*, std::string> values[] = {
      {"HOME", dir_.path()},
      {"XDG_DATA_HOME", dir_.path() + "/.local/share"},
      {"XDG_CONFIG_HOME", dir_.path() + "/.config"},
      {"XDG_RUNTIME_DIR", dir_.path() + "/run"},
      {"CORVANE_MACHINE_DIR", dir_.path() + "/machine"},
      {"CORVANE_OBJECT_NAMESPACE", dir_.path().substr(dir_.path().rfind('/') + 1)},
  };
  mkdir((dir_.path() + "/run").c_str(), 0700);
  for (const auto& [name, value] : values) {
    if (const char* old = std::getenv(name)) {
      saved_.emplace_back(name, old);
    } else {
      unset_.emplace_back(name);
    }
    setenv(name, value.c_str(), 1);
  }
}

ScopedHome::~ScopedHome() {
  for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  for (const auto& name : unset_) unsetenv(name.c_str());
}

ScopedEnvironmentValue::ScopedEnvironmentValue(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    hadValue_ = true;
    oldValue_ = old;
  }
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnvironmentValue::~ScopedEnvironmentValue() {
  if (hadValue_) {
    setenv(name_.c_str(), oldValue_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

CommandResult RunCommand(const std::string& command, const std::string& input, bool mergeStderr) {
  TempDir scratch;
  std::string inPath = scratch / "stdin";
  std::string outPath = scratch / "stdout";
  WriteFile(inPath, input);
  std::string line = "( " + command + " ) < " + ShellQuote(inPath) + " > " + ShellQuote(outPath) +
                     (mergeStderr ? " 2>&1" : "");
  int status = std::system(line.c_str());
  CommandResult result;
  result.output = ReadFile(outPath);
  result.exitCode = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string CommandWithArgv0(const std::string& argv0, const std::string& program,
                             const std::string& args) {
  return "bash -c " + ShellQuote("exec -a " + ShellQuote(argv0) + " " + ShellQuote(program) + " " + args);
}

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

bool HaveProgram(const std::string& name) {
  return RunCommand("command -v " + ShellQuote(name) + " >/dev/null 2>&1").exitCode == 0;
}

bool HaveSmCrypto() {
  return FileExists(SourceDir() + "/tests/peers/node_modules/sm-crypto/package.json") && HaveProgram("node");
}

bool RunningUnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::string SourceDir() {
  const char* dir = std::getenv("CORVANE_SOURCE_DIR");
  return dir ? dir : CORVANE_SOURCE_DIR_DEFAULT;
}

std::string BinDir() {
  const char* dir = std::getenv("CORVANE_BIN_DIR");
  return dir ? dir : CORVANE_BIN_DIR_DEFAULT;
}

std::string TestBinDir() {
  const char* dir = std::getenv("CORVANE_TEST_BIN_DIR");
  return dir ? dir : CORVANE_TEST_BIN_DIR_DEFAULT;
}

std::string ToHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string FromHex(const std::string& hex) {
  std::string out;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  int high = -1;
  for (char c : hex) {
    int v = value(c);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

}  // namespace testsupport
