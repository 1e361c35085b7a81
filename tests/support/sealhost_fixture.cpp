#include "sealhost_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace testsupport {

namespace {

std::string Quoted(const std::string& path) { return ShellQuote(path); }

bool Run(const std::string& command) { return RunCommand(command, {}, true).exitCode == 0; }

std::string LocalDataDir() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data) return std::string(data) + "/corvane";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.local/share/corvane";
}

}  // namespace

bool MakeTestTlsFiles(const std::string& programFolder, const std::string& password) {
  // The TLS files the demo gets, made by the same script.
  return Run("TLS_KEY_PASSWORD=" + Quoted(password) + " " + Quoted(SourceDir() + "/scripts/make-demo-tls") + " " +
             Quoted(programFolder + "/cert") + " 30");
}

int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

bool WaitForPort(int port, int waitMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (connected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

SealhostProcess::SealhostProcess() : SealhostProcess(Options{}) {}
namespace {

std::string ProgramFolderBase(const SealhostProcess::Options& options) {
  if (!options.programFolderBase.empty()) return options.programFolderBase;
  const char* base = std::getenv("TMPDIR");
  return base != nullptr && *base != '\0' ? base : "/tmp";
}

}  // namespace

SealhostProcess::SealhostProcess(Options options)
    : options_(std::move(options)), folder_(ProgramFolderBase(options_)) {}
SealhostProcess::~SealhostProcess() { Stop(); }

bool SealhostProcess::Start() {
  if (!Launch()) return false;
  // Waits for the port while the program runs: one that ended is not waited for.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool listening = false;
  while (!listening && Running() && std::chrono::steady_clock::now() < deadline) listening = WaitForPort(port_, 500);
  if (!listening || !Running()) {
    error_ = "sealhost did not listen on port " + std::to_string(port_) + "; log: " + LogText();
    Stop();
    return false;
  }
  return true;
}

bool SealhostProcess::WaitForExit(int waitMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!Running()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool SealhostProcess::Launch() {
  const std::string& filePassword =
      options_.fileKeyPassword.empty() ? options_.keyPassword : options_.fileKeyPassword;
  if (!MakeTestTlsFiles(folder_.path(), filePassword)) {
    error_ = "openssl could not make the test TLS files";
    return false;
  }
  std::string ini;
  if (options_.portValues.empty()) {
    port_ = FreeLoopbackPort();
    ini = "[port1]\nport=" + std::to_string(port_) + "\n";
  } else {
    port_ = options_.expectedPort;
    for (size_t i = 0; i < options_.portValues.size(); ++i) {
      if (options_.portValues[i].empty()) continue;
      ini += "[port" + std::to_string(i + 1) + "]\nport=" + options_.portValues[i] + "\n";
    }
  }
  ini += "[settings]\nkeypassword=" + options_.keyPassword + "\n";
  for (const std::string& line : options_.settingsIni) ini += line + "\n";
  ini += "[origins]\n";
  for (size_t i = 0; i < options_.allowedOrigins.size(); ++i) {
    ini += "origin" + std::to_string(i + 1) + "=" + options_.allowedOrigins[i] + "\n";
  }
  ini += "[libraries]\n";
  for (size_t i = 0; i < options_.registeredLibraries.size(); ++i) {
    ini += "library" + std::to_string(i + 1) + "=" + options_.registeredLibraries[i] + "\n";
  }
  ini += "[pagefolders]\n";
  for (size_t i = 0; i < options_.pageFolders.size(); ++i) {
    ini += "folder" + std::to_string(i + 1) + "=" + options_.pageFolders[i] + "\n";
  }
  for (const std::string& line : options_.extraIni) ini += line + "\n";
  WriteFile(folder_ / "CorvanesealhostPort.ini", ini);
  for (const auto& [source, name] : options_.programFiles) {
    std::error_code failed;
    std::filesystem::copy_file(source, folder_ / name, std::filesystem::copy_options::overwrite_existing, failed);
    if (failed) {
      error_ = "cannot copy " + source + " into the program folder: " + failed.message();
      return false;
    }
  }
  for (const auto& [target, name] : options_.programLinks) {
    if (symlink(target.c_str(), (folder_ / name).c_str()) != 0 && errno != EEXIST) {
      error_ = "cannot link " + name + " in the program folder to " + target;
      return false;
    }
  }
  for (const std::string& name : options_.removedFiles) {
    if (unlink((folder_ / name).c_str()) != 0) {
      error_ = "cannot remove " + name + " from the program folder";
      return false;
    }
  }
  if (options_.debugLog) mkdir((folder_ / "debuglog").c_str(), 0700);
  if (options_.account && !options_.account->Own(folder_.path())) {
    error_ = "cannot hand the program folder to " + options_.account->name();
    return false;
  }

  const std::string program = options_.executable.empty() ? BinDir() + "/sealhost" : options_.executable;
  const std::string shownName = folder_ / "sealhost";
  // The arguments and the environment are made before the fork: the child
  // of a process with threads may only call what is safe after one.
  std::vector<char*> argv = {const_cast<char*>(shownName.c_str())};
  if (options_.debugLog) argv.push_back(const_cast<char*>("40617253"));
  for (const std::string& argument : options_.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const auto& setting : options_.environment) replaced = replaced || text.rfind(setting.first + "=", 0) == 0;
    if (!replaced) environment.push_back(text);
  }
  for (const auto& [name, value] : options_.environment) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
    }
    if (options_.keepStderr) {
      int err = ::open((folder_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) dup2(err, 2);
    }
    if (options_.keepStdout) {
      int out = ::open((folder_ / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out >= 0) dup2(out, 1);
    }
    if (const TestAccount* account = options_.account) {
      if (setgroups(0, nullptr) != 0 || setresgid(account->gid(), account->gid(), account->gid()) != 0 ||
          setresuid(account->uid(), account->uid(), account->uid()) != 0) {
        _exit(126);
      }
    }
    if (!options_.workingFolder.empty() && chdir(options_.workingFolder.c_str()) != 0) _exit(125);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (pid_ < 0) {
    error_ = "fork failed";
    return false;
  }
  return true;
}

bool SealhostProcess::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    exitStatus_ = status;
    return false;
  }
  return true;
}

bool SealhostProcess::Signal(int signal) { return pid_ > 0 && kill(pid_, signal) == 0; }

void SealhostProcess::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  exitStatus_ = status;
  pid_ = -1;
}

void SealhostProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string SealhostProcess::LogText() const {
  std::string base = options_.debugLog ? folder_ / "debuglog/CorvanesealhostDebugLog"
                                       : LocalDataDir() + "/Temp/CorvanesealhostLog";
  std::string text;
  for (int i = 0; i < 100; ++i) {
    std::string name = base + std::to_string(i);
    if (!FileExists(name)) break;
    text += ReadFile(name);
  }
  return text;
}

}  // namespace testsupport
