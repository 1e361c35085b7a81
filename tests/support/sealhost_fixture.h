// A real sealhost for tests: a temporary program folder with test TLS files
// made as the demo's are (scripts/make-demo-tls: a root CA constrained to
// the loopback, a server certificate for IP:127.0.0.1 and DNS:localhost, its
// key encrypted with a password), a CorvanesealhostPort.ini naming a free loopback port, and the
// built sealhost started with that folder as its program folder. The caller
// keeps a ScopedHome alive around it so the service's home folders (log,
// stores) are private; the child inherits them. Stopped at destruction.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "test_account.h"
#include "test_support.h"

namespace testsupport {

// Writes cert/serverroot.pem, cert/127cert.pem and cert/127key.pem (the key
// encrypted with `password`) into `programFolder`. Returns false when the
// openssl command fails.
bool MakeTestTlsFiles(const std::string& programFolder, const std::string& password);

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();

// True once 127.0.0.1:`port` accepts connections (polled up to `waitMs`).
bool WaitForPort(int port, int waitMs);

class SealhostProcess {
 public:
  struct Options {
    std::vector<std::string> allowedOrigins;  // [origins] origin1..
    // [libraries] library1..: libraries a request may name (vendor tokens,
    // PKCS#11 modules, extension libraries) that root did not install.
    std::vector<std::string> registeredLibraries;
    // [pagefolders] folder1..: folders where pages read and write files
    // besides the user's document folders and download folder.
    std::vector<std::string> pageFolders = {PageFilesBase()};
    std::vector<std::string> extraIni;        // more INI lines, appended as they stand
    std::vector<std::string> settingsIni;     // more lines of [settings] (key=value)
    // Files copied into the program folder before the start: (source path,
    // name in the folder), e.g. the outside modules dorv.so and hwsnap.so.
    std::vector<std::pair<std::string, std::string>> programFiles;
    // Links made in the program folder before the start: (target, name), as
    // scripts/run links dorv.so, hwsnap.so and x86 to the build's.
    std::vector<std::pair<std::string, std::string>> programLinks;
    // The folder the program folder is made in (a fresh folder inside it);
    // empty: $TMPDIR (or /tmp).
    std::string programFolderBase;
    bool debugLog = false;                    // debug code + debuglog folder
    std::vector<std::string> arguments;       // more arguments, after the debug code
    // The folder it is started from; empty: the test's own.
    std::string workingFolder;
    // Environment variables set for the program alone (name, value).
    std::vector<std::pair<std::string, std::string>> environment;
    std::string keyPassword = "12345678";
    std::string fileKeyPassword;  // password of the key file; empty: keyPassword
    // Values of [port1].. as written ("" leaves a section out); empty: one
    // free port in [port1]. `expectedPort` is then the port it should take.
    std::vector<std::string> portValues;
    int expectedPort = 0;
    // The program run (its libraries beside it); empty: the built sealhost.
    std::string executable;
    bool keepStderr = false;  // the program's standard error goes to StderrText()
    bool keepStdout = false;  // its standard output to StdoutText()
    // Files of the program folder removed before the start, e.g. "cert/127cert.pem".
    std::vector<std::string> removedFiles;
    // The account the program runs as, handed the program folder (root
    // only); null: the test's own user. Its home folders are the caller's
    // to hand over.
    const TestAccount* account = nullptr;
  };

  SealhostProcess();
  explicit SealhostProcess(Options options);
  ~SealhostProcess();
  SealhostProcess(const SealhostProcess&) = delete;
  SealhostProcess& operator=(const SealhostProcess&) = delete;

  // Makes the folder and TLS files, starts the program and waits for its
  // port; false (with the reason in Error()) when any step fails.
  bool Start();
  // Makes the folder and starts the program without waiting for its port.
  bool Launch();
  // True when the program ends by itself within `waitMs`.
  bool WaitForExit(int waitMs);
  void Stop();
  // Ends the program at once (SIGKILL), as a crash would, and reaps it.
  void Kill();
  bool Running();
  // Sends `signal` to the program; false when it is not running.
  bool Signal(int signal);
  // The exit status after WaitForExit or Stop (-1 when not known).
  int ExitStatus() const { return exitStatus_; }

  int port() const { return port_; }
  // The program's process (-1 when it is not running), for tools that
  // watch it (strace).
  pid_t pid() const { return pid_; }
  const std::string& programFolder() const { return folder_.path(); }
  std::string RootCertPath() const { return folder_ / "cert/serverroot.pem"; }
  std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // Everything the service has logged so far (all files of its log ring).
  std::string LogText() const;
  // What the program wrote to standard error (with keepStderr).
  std::string StderrText() const { return ReadFile(folder_ / "stderr.txt"); }
  // What it wrote to standard output (with keepStdout).
  std::string StdoutText() const { return ReadFile(folder_ / "stdout.txt"); }
  const std::string& Error() const { return error_; }
  // The account it runs as (null: the test's own user); a page's requests
  // come from that account.
  const TestAccount* account() const { return options_.account; }

 private:
  Options options_;
  TempDir folder_;
  int port_ = 0;
  pid_t pid_ = -1;
  int exitStatus_ = -1;
  std::string error_;
};

}  // namespace testsupport
