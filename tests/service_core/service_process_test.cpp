// The sealhost program against real clients: openssl s_client (byte-exact
// answers over TLS 1.2 and 1.3, heads HTTP/1.1 forbids), curl (JSON and JSONP
// bodies parsed by node, Content-Length, preflights, CORS lines), its start-up
// choices of port, key and runtime folder (one that is not private, or that
// another account took first, gives way), its log under a flood of refusals,
// its prompt end on SIGTERM and SIGINT whatever the client in hand does, and
// clients that leave the hash of a huge file or stop reading their answer
// freeing it for the next.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "sealhost_fixture.h"
#include "test_support.h"
#include "tls_client.h"

namespace {

using testsupport::RunCommand;
using testsupport::SealhostProcess;
using testsupport::ShellQuote;

const char kAllowed[] = "https://good.example";

std::string MaskDate(const std::string& answer) {
  return std::regex_replace(answer, std::regex("\nDate: [A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] "
                                               "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4} GMT\n"),
                            "\nDate: <masked>\n");
}

class RunningService : public ::testing::Test {
 protected:
  void SetUp() override {
    SealhostProcess::Options options;
    options.allowedOrigins = {kAllowed};
    service_ = std::make_unique<SealhostProcess>(options);
    ASSERT_TRUE(service_->Start()) << service_->Error();
  }

  // curl with the test root; returns head and body in one text (the head's
  // lines end in a single line feed, as the service writes them).
  std::string Curl(const std::string& arguments) {
    return RunCommand("curl -sS -i --max-time 20 --cacert " + ShellQuote(service_->RootCertPath()) + " " +
                      arguments)
        .output;
  }

  testsupport::ScopedHome home_;
  std::unique_ptr<SealhostProcess> service_;
};

TEST_F(RunningService, AnswerIsByteExactOverTls12AndTls13) {
  for (const char* version : {"-tls1_2", "-tls1_3"}) {
    std::string command = "printf 'GET /PortRight?callback=cb HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\n\\r\\n' | "
                          "openssl s_client -quiet -verify_return_error " +
                          std::string(version) + " -CAfile " + ShellQuote(service_->RootCertPath()) +
                          " -connect 127.0.0.1:" + std::to_string(service_->port()) + " 2>/dev/null";
    std::string answer = RunCommand(command).output;
    EXPECT_EQ(MaskDate(answer),
              "HTTP/1.1 200 OK\n"
              "Date: <masked>\n"
              "Server: OrvasWebserver (Windows)\n"
              "Connection: close\n"
              "Content-Type: text/html; charset=UTF-8\n"
              "Content-Length: 23\n"
              "Cache-Control: no-cache\n"
              "\n"
              "cb([{\"errorCode\":\"0\"}])\n")
        << version;
  }
}

TEST_F(RunningService, CurlReadsJsonAndJsonpThatNodeParses) {
  testsupport::TempDir scratch;
  const std::string url = service_->BaseUrl();
  struct Case {
    std::string target;
    std::string script;  // node code run on the body in `text`
  };
  const Case cases[] = {
      {"/PortRight", "const v = JSON.parse(text); ok = v.length === 1 && v[0].errorCode === '0';"},
      {"/NoSuchPath?callback=jQuery_1.cb",
       "let got; vm.runInNewContext(text, {jQuery_1: {cb: (x) => { got = x; }}});"
       "ok = got[0].errorCode === '-20999';"},
      {"/PortRight?callback=alert(1)//", "const v = JSON.parse(text); ok = v[0].errorCode === '0';"},
  };
  for (const Case& c : cases) {
    std::string body = scratch / "body";
    std::string size = RunCommand("curl -sS --max-time 20 --cacert " + ShellQuote(service_->RootCertPath()) +
                                  " -D " + ShellQuote(scratch / "head") + " -o " + ShellQuote(body) +
                                  " -w '%{size_download}' " + ShellQuote(url + c.target))
                           .output;
    std::string head = testsupport::ReadFile(scratch / "head");
    EXPECT_NE(head.find("Content-Length: " + size + "\n"), std::string::npos) << head;
    std::string node = "const fs = require('fs'), vm = require('vm'); const text = fs.readFileSync(" +
                       ShellQuote(body) + ", 'utf8'); let ok = false; " + c.script +
                       " process.exit(ok ? 0 : 1);";
    EXPECT_EQ(RunCommand("node -e " + ShellQuote(node), {}, true).exitCode, 0) << c.target << ": "
                                                                                << testsupport::ReadFile(body);
  }
}

TEST_F(RunningService, PreflightsAndAccessControlLines) {
  const std::string url = ShellQuote(service_->BaseUrl() + "/PelDetachedSign");
  std::string privateNetwork = Curl("-X OPTIONS -H 'Origin: https://good.example' "
                                    "-H 'Access-Control-Request-Private-Network: true' " + url);
  EXPECT_NE(privateNetwork.find("Cache-Control: no-cache\nAccess-Control-Allow-Private-Network: true\n"
                                "Access-Control-Allow-origin: https://good.example\n\n[{}]"),
            std::string::npos)
      << privateNetwork;

  std::string cors = Curl("-X OPTIONS -H 'Origin: https://good.example' -H 'Access-Control-Request-Method: GET' " +
                          url);
  EXPECT_NE(cors.find("Access-Control-Allow-origin: https://good.example\n\n[{}]"), std::string::npos) << cors;

  std::string otherPreflight = Curl("-X OPTIONS -H 'Origin: https://evil.example' "
                                    "-H 'Access-Control-Request-Private-Network: true' " + url);
  EXPECT_NE(otherPreflight.find("\n\n[{}]"), std::string::npos) << otherPreflight;
  EXPECT_EQ(otherPreflight.find("Access-Control"), std::string::npos) << otherPreflight;

  std::string allowed = Curl("-H 'Origin: https://good.example' " + url);
  EXPECT_NE(allowed.find("Access-Control-Allow-origin: https://good.example\n"), std::string::npos) << allowed;
  std::string refused = Curl("-H 'Origin: https://evil.example' " + url);
  EXPECT_EQ(refused.find("Access-Control"), std::string::npos) << refused;
  EXPECT_NE(refused.find("[{\"errorCode\":\"-20999\"}]"), std::string::npos) << refused;
  EXPECT_NE(service_->LogText().find("refused /PelDetachedSign from page origin 'https://evil.example'"),
            std::string::npos);
}

TEST(ServiceStartUp, TakesTheFirstUsablePort) {
  testsupport::ScopedHome home;
  // Sections 1 and 2 absent or unusable, section 5 free.
  {
    SealhostProcess::Options options;
    int free = testsupport::FreeLoopbackPort();
    options.portValues = {"", "0", "70000", "-5", std::to_string(free)};
    options.expectedPort = free;
    SealhostProcess service(options);
    ASSERT_TRUE(service.Start()) << service.Error();
  }
  // The port of section 1 is taken by another program.
  {
    int busy = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(busy, 1), 0);
    getsockname(busy, reinterpret_cast<sockaddr*>(&address), &size);
    SealhostProcess::Options options;
    int free = testsupport::FreeLoopbackPort();
    options.portValues = {std::to_string(ntohs(address.sin_port)), std::to_string(free)};
    options.expectedPort = free;
    SealhostProcess service(options);
    EXPECT_TRUE(service.Start()) << service.Error();
    close(busy);
  }
}

// A listening socket on a free loopback port, closed at the end.
struct BusyPort {
  BusyPort() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(fd, 1) == 0) {
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
      port = ntohs(address.sin_port);
    }
  }
  ~BusyPort() { close(fd); }
  int fd = -1;
  int port = 0;
};

bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

TEST(ServiceStartUp, EndsWithoutAPortOrWithAWrongKeyPasswordAndSaysWhy) {
  testsupport::ScopedHome home;
  BusyPort first;
  BusyPort second;
  ASSERT_NE(first.port, 0);
  ASSERT_NE(second.port, 0);
  const std::string one = std::to_string(first.port);
  const std::string two = std::to_string(second.port);
  struct Case {
    const char* what;
    std::vector<std::string> ports;
    const char* wrongFilePassword;  // the key file's password when not the INI's
    std::string logged;
    std::string said;
  };
  const Case cases[] = {
      {"no usable port", {"0", "70000"}, nullptr, "socket all port bind() failed.",
       "sealhost: not started: no port to listen on: [port1] .. [port9] of the settings name none from 1 to "
       "65535\n"},
      {"every port taken", {one, "", two}, nullptr, "socket all port bind() failed.",
       "sealhost: not started: no port to listen on 127.0.0.1; tried " + one + " (Address already in use), " + two +
           " (Address already in use)\n"},
      {"wrong key password", {}, "right-one", "certificate file password error",
       "with the keypassword of [settings] (a wrong password, or not a PEM key)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SealhostProcess::Options options;
    options.debugLog = true;
    options.keepStderr = true;
    options.portValues = c.ports;
    if (c.wrongFilePassword) {
      options.fileKeyPassword = c.wrongFilePassword;
      options.keyPassword = "wrong-one";
    }
    SealhostProcess service(options);
    ASSERT_TRUE(service.Launch());
    ASSERT_TRUE(service.WaitForExit(20000));
    EXPECT_TRUE(ExitedWith(service.ExitStatus(), 1)) << service.ExitStatus();
    const std::string log = service.LogText();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_EQ(log.find("wrong-one"), std::string::npos);
    const std::string said = service.StderrText();
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(said.find("wrong-one"), std::string::npos) << said;
    EXPECT_EQ(said.find("listening"), std::string::npos) << said;
    if (c.wrongFilePassword) {
      size_t readError = log.find(":PEM_read_bio_PrivateKey_error");
      EXPECT_NE(readError, std::string::npos) << log;
      EXPECT_LT(readError, log.find(c.logged));
    }
  }
}

// A start that fails on its TLS files says so in one line on standard error
// and nothing on standard output; what OpenSSL had to say goes to the log.
TEST(ServiceStartUp, AFailedStartWritesOneLineOnStderrAndOpensslsErrorsToTheLog) {
  struct Case {
    const char* what;
    const char* removed;  // a file of the program folder taken away
    const char* said;
    const char* logged;   // a line of OpenSSL's own in the log
  };
  const Case cases[] = {
      {"wrong key password", nullptr,
       "with the keypassword of [settings] (a wrong password, or not a PEM key)\n", " OpenSSL 'error:"},
      {"no server certificate", "cert/127cert.pem", "cert/127cert.pem: No such file or directory\n",
       " OpenSSL 'error:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ScopedHome home;
    SealhostProcess::Options options;
    options.keepStderr = true;
    options.keepStdout = true;
    if (c.removed) {
      options.removedFiles = {c.removed};
    } else {
      options.fileKeyPassword = "right-one";
      options.keyPassword = "wrong-one";
    }
    SealhostProcess service(options);
    ASSERT_TRUE(service.Launch()) << service.Error();
    ASSERT_TRUE(service.WaitForExit(20000));
    EXPECT_TRUE(ExitedWith(service.ExitStatus(), 1)) << service.ExitStatus();
    const std::string said = service.StderrText();
    EXPECT_EQ(said.rfind("sealhost: not started: ", 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(service.StdoutText(), "");
    const std::string log = service.LogText();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_EQ(log.find("wrong-one"), std::string::npos);
  }
}

TEST(ServiceStartUp, AGoodStartSaysItsPortAndLogFile) {
  testsupport::ScopedHome home;
  SealhostProcess::Options options;
  options.keepStderr = true;
  options.keepStdout = true;
  SealhostProcess service(options);
  ASSERT_TRUE(service.Start()) << service.Error();
  const std::string logFile = home.path() + "/.local/share/corvane/Temp/CorvanesealhostLog0";
  std::string said;
  for (int i = 0; i < 100 && said.find('\n') == std::string::npos; ++i) {
    said = service.StderrText();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(said, "sealhost: listening on https://127.0.0.1:" + std::to_string(service.port()) + "; log " + logFile +
                      "\n");
  EXPECT_NE(testsupport::ReadFile(logFile).find(":already set port"), std::string::npos);
  EXPECT_EQ(service.StdoutText(), "");
}

// Without XDG_RUNTIME_DIR the instance lock and the port block lie in a
// folder of the user's own (0700) under the local application data, never
// under a fixed name in /tmp: a /tmp/corvane-<uid> that another account made
// first does not stop the start. The service runs as an account made for
// the test, so that the name in /tmp belongs to no real user.
TEST(ServiceStartUp, AFolderAnotherAccountMadeInTmpDoesNotStopItWithoutARuntimeFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "making an account needs root";
  REQUIRE_PEER(testsupport::CanMakeTestAccounts() && testsupport::HaveProgram("curl"),
               "useradd, userdel, setpriv, curl");
  testsupport::TempDir accountHome;
  testsupport::ScopedHome home;
  unsetenv("XDG_RUNTIME_DIR");  // the ScopedHome puts it back
  testsupport::TestAccount account(accountHome.path());
  ASSERT_TRUE(account.ok()) << account.Error();
  ASSERT_TRUE(account.Own(home.path()));
  // Taken first, by root: another account's.
  const std::string taken = "/tmp/corvane-" + std::to_string(account.uid());
  struct TakenFolder {
    explicit TakenFolder(const std::string& path) : path_(path), made_(mkdir(path.c_str(), 0700) == 0) {}
    ~TakenFolder() {
      if (made_) rmdir(path_.c_str());
    }
    std::string path_;
    bool made_;
  } folder(taken);
  struct stat st {};
  ASSERT_EQ(lstat(taken.c_str(), &st), 0);
  ASSERT_NE(st.st_uid, account.uid());

  SealhostProcess::Options options;
  options.account = &account;
  SealhostProcess service(options);
  ASSERT_TRUE(service.Start()) << service.Error();
  EXPECT_EQ(RunCommand(account.AsAccount() + "curl -q -sk --max-time 20 " +
                       ShellQuote(service.BaseUrl() + "/PortRight"))
                .output,
            "[{\"errorCode\":\"0\"}]");
  const std::string run = home.path() + "/.local/share/corvane/Run";
  ASSERT_EQ(lstat(run.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, account.uid());
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(testsupport::FileExists(run + "/Corvane-Sign-8A6AFD06-4BC3-4178-973B-C01E5FEDC78D.shm"));
  // A second start finds the instance lock there.
  SealhostProcess second(options);
  ASSERT_TRUE(second.Launch());
  EXPECT_TRUE(second.WaitForExit(30000));
  EXPECT_NE(second.LogText().find("PellaryQDX already running..."), std::string::npos);
}

// A lock file that another account made and holds (flock) for the life of
// the object: its shell takes the lock and then becomes a sleep, one process
// that is ended by its id at the end.
class LockHeldByAnotherAccount {
 public:
  LockHeldByAnotherAccount(const testsupport::TestAccount& account, const std::string& lock) {
    const std::string ready = lock + ".ready";
    const std::string script = "exec 9>\"$0\" && flock -n 9 && : >\"$1\" && exec sleep 300";
    const std::string pid = RunCommand(account.AsAccount() + "sh -c " + ShellQuote(script) + " " + ShellQuote(lock) + " " +
                                       ShellQuote(ready) + " </dev/null >/dev/null 2>&1 & echo $!")
                                .output;
    pid_ = static_cast<pid_t>(std::atoi(pid.c_str()));
    for (int i = 0; i < 200 && !testsupport::FileExists(ready); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    held_ = pid_ > 0 && testsupport::FileExists(ready);
  }
  ~LockHeldByAnotherAccount() {
    if (pid_ > 0) kill(pid_, SIGKILL);
  }
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// An XDG_RUNTIME_DIR that is not a private folder of the user's is not used:
// with one open to all (0777) whose instance lock another account made and
// holds, or a link to that folder, or even a link to a private folder, the
// service starts and keeps its lock and port block in the folder of its own
// under the local application data, as without XDG_RUNTIME_DIR; the folder
// named stays out of a page's reach.
TEST(ServiceStartUp, ARuntimeFolderThatIsNotPrivateGivesWayToAFolderOfItsOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "making an account needs root";
  REQUIRE_PEER(testsupport::CanMakeTestAccounts() && testsupport::HaveProgram("flock"), "useradd, userdel, setpriv, flock");
  testsupport::TempDir accountHome;
  testsupport::TestAccount other(accountHome.path());
  ASSERT_TRUE(other.ok()) << other.Error();
  testsupport::TempDir shared;  // the other account reaches the open folder through it
  ASSERT_EQ(chmod(shared.path().c_str(), 0755), 0);
  const std::string open = shared / "run";
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  const std::string lockName = "corvane_PellaryServerGM_346DFB0D-D15A-4028-A801-80725DDB6FC1.lock";
  const std::string blockName = "Corvane-Sign-8A6AFD06-4BC3-4178-973B-C01E5FEDC78D.shm";
  LockHeldByAnotherAccount taken(other, open + "/" + lockName);
  ASSERT_TRUE(taken.held());
  struct stat st {};
  ASSERT_EQ(lstat((open + "/" + lockName).c_str(), &st), 0);
  ASSERT_EQ(st.st_uid, other.uid());
  const std::string privateFolder = shared / "private";
  ASSERT_EQ(mkdir(privateFolder.c_str(), 0700), 0);
  testsupport::WriteFile(open + "/note.txt", "note");
  testsupport::WriteFile(privateFolder + "/note.txt", "note");
  ASSERT_EQ(symlink(open.c_str(), (shared / "link-to-open").c_str()), 0);
  ASSERT_EQ(symlink(privateFolder.c_str(), (shared / "link-to-private").c_str()), 0);

  for (const std::string& named : {open, shared / "link-to-open", shared / "link-to-private"}) {
    SCOPED_TRACE(named);
    testsupport::ScopedHome home;
    setenv("XDG_RUNTIME_DIR", named.c_str(), 1);  // the ScopedHome puts it back
    SealhostProcess::Options options;
    options.keepStderr = true;
    SealhostProcess service(options);
    ASSERT_TRUE(service.Start()) << service.Error() << service.StderrText();
    EXPECT_EQ(RunCommand("curl -q -sS --max-time 20 --cacert " + ShellQuote(service.RootCertPath()) + " " +
                         ShellQuote(service.BaseUrl() + "/PortRight"))
                  .output,
              "[{\"errorCode\":\"0\"}]");
    const std::string own = home.path() + "/.local/share/corvane/Run";
    EXPECT_TRUE(testsupport::FileExists(own + "/" + lockName));
    EXPECT_TRUE(testsupport::FileExists(own + "/" + blockName));
    EXPECT_FALSE(testsupport::FileExists(open + "/" + blockName));
    EXPECT_FALSE(testsupport::FileExists(privateFolder + "/" + lockName));
    EXPECT_EQ(service.StderrText().rfind("sealhost: listening on ", 0), 0u) << service.StderrText();
    // The folder XDG_RUNTIME_DIR names stays out of a page's reach although
    // the service does not use it.
    const std::string hashed = RunCommand("curl -q -sS --max-time 20 --cacert " + ShellQuote(service.RootCertPath()) +
                                          " -d " + ShellQuote("DigestArithmetic=SHA256&FilePathName=" + named + "/note.txt") +
                                          " " + ShellQuote(service.BaseUrl() + "/PelBigFileHash"))
                                   .output;
    EXPECT_NE(hashed.find("\"errorCode\":\"-20089\""), std::string::npos) << hashed;
  }
}

}  // namespace

namespace {

TEST_F(RunningService, CurlGetsOneHundredContinueForALargeBody) {
  testsupport::TempDir scratch;
  testsupport::WriteFile(scratch / "big", "data=" + std::string(2 << 20, 'b') + "&callback=cb");
  // curl sends "Expect: 100-continue" for a body this size and waits for it.
  const auto begin = std::chrono::steady_clock::now();
  std::string answer = Curl("--data-binary @" + ShellQuote(scratch / "big") + " " +
                            ShellQuote(service_->BaseUrl() + "/PortRight"));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_EQ(answer.rfind("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\n", 0), 0u) << answer.substr(0, 300);
  EXPECT_NE(answer.find("\n\ncb([{\"errorCode\":\"0\"}])"), std::string::npos) << answer.substr(0, 300);
  EXPECT_LT(seconds, 10.0);
}

TEST_F(RunningService, SendsTheChainWithoutItsRoot) {
  const std::string command = "openssl s_client -showcerts -verify_return_error -CAfile " +
                              ShellQuote(service_->RootCertPath()) + " -connect 127.0.0.1:" +
                              std::to_string(service_->port()) + " </dev/null 2>&1";
  std::string out = RunCommand(command).output;
  size_t certificates = 0;
  for (size_t at = out.find("-----BEGIN CERTIFICATE-----"); at != std::string::npos;
       at = out.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    ++certificates;
  }
  EXPECT_EQ(certificates, 1u) << out;  // the leaf: the root is the client's own
  EXPECT_NE(out.find("Verify return code: 0 (ok)"), std::string::npos) << out;
}

TEST_F(RunningService, SigtermAndSigintEndItCleanly) {
  const char* run = getenv("XDG_RUNTIME_DIR");
  ASSERT_NE(run, nullptr);
  const std::string block = std::string(run) + "/Corvane-Sign-8A6AFD06-4BC3-4178-973B-C01E5FEDC78D.shm";
  EXPECT_TRUE(testsupport::FileExists(block));
  ASSERT_TRUE(service_->Signal(SIGTERM));
  ASSERT_TRUE(service_->WaitForExit(10000));
  EXPECT_TRUE(WIFEXITED(service_->ExitStatus()) && WEXITSTATUS(service_->ExitStatus()) == 0);
  EXPECT_NE(service_->LogText().find("'PellaryQDX close'"), std::string::npos) << service_->LogText();
  EXPECT_FALSE(testsupport::FileExists(block));

  // Ctrl-C in a terminal.
  SealhostProcess::Options options;
  SealhostProcess again(options);
  ASSERT_TRUE(again.Start()) << again.Error();
  EXPECT_TRUE(testsupport::FileExists(block));
  ASSERT_TRUE(again.Signal(SIGINT));
  ASSERT_TRUE(again.WaitForExit(10000));
  EXPECT_TRUE(WIFEXITED(again.ExitStatus()) && WEXITSTATUS(again.ExitStatus()) == 0);
  EXPECT_FALSE(testsupport::FileExists(block));
}

// A stop request that comes while a request is being read lets that request
// finish and get its answer; the service ends after it.
TEST_F(RunningService, AStopDuringARequestEndsTheServiceAfterItsAnswer) {
  std::signal(SIGPIPE, SIG_IGN);  // a server that dropped the connection fails the test, not the process
  servicetest::TlsClient client;
  ASSERT_TRUE(client.Connect(service_->port()));
  ASSERT_TRUE(client.Handshake());
  ASSERT_TRUE(client.Send("GET /PortRight?callback=cb HTTP/1.1\r\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(service_->Signal(SIGTERM));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(client.Send("Host: 127.0.0.1\r\n\r\n"));
  const std::string answer = client.ReadAll(10000);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("\ncb([{\"errorCode\":\"0\"}])\n"), std::string::npos) << answer;
  ASSERT_TRUE(service_->WaitForExit(10000));
  EXPECT_TRUE(WIFEXITED(service_->ExitStatus()) && WEXITSTATUS(service_->ExitStatus()) == 0);
  EXPECT_NE(service_->LogText().find("'PellaryQDX close'"), std::string::npos) << service_->LogText();
}

// A handshake that fails still tells the client why: its alert reaches the
// client before the connection closes.
TEST_F(RunningService, AFailedHandshakeSendsItsAlert) {
  const std::string output =
      RunCommand("echo | openssl s_client -tls1_2 -cipher 'NULL-SHA:@SECLEVEL=0' -connect 127.0.0.1:" +
                 std::to_string(service_->port()) + " 2>&1")
          .output;
  EXPECT_NE(output.find("alert handshake failure"), std::string::npos) << output;
}

}  // namespace

namespace {

// Heads that HTTP/1.1 forbids are answered 400 and closed, before anything
// runs; an Origin and a Referer of different origins are refused. Each
// request goes as raw bytes through openssl s_client, which ends when the
// service closes the connection.
TEST_F(RunningService, ForbiddenHeadsAreRefused) {
  testsupport::TempDir scratch;
  const std::string badRequest = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  const std::string ran = "\n\ncb_1([{\"errorCode\":\"0\"}])\n";
  const std::string refused = "\n\ncb_1([{\"errorCode\":\"-20999\"}])\n";
  const std::string get = "GET /PortRight?callback=cb_1 HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const std::string post = "POST /PortRight HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const struct {
    std::string request;
    std::string expected;  // the whole answer (400) or the end of it
  } cases[] = {
      {get + "Origin : https://evil.test\r\n\r\n", badRequest},
      {get + "X-Note: a\r\n Origin: https://evil.test\r\n\r\n", badRequest},
      {get + "sec-fetch-site :cross-site\r\n\r\n", badRequest},
      {get + "Origin\t: https://evil.test\r\n\r\n", badRequest},
      {post + "Content-Length: 13,5\r\n\r\ncallback=cb_1", badRequest},
      {post + "Content-Length: 13abc\r\n\r\ncallback=cb_1", badRequest},
      {get + "Origin: https://good.example\r\nReferer: https://evil.test/page\r\n\r\n", refused},
      {get + "Referer: https://evil.test/page\r\nOrigin: https://good.example\r\n\r\n", refused},
      // the same requests as HTTP/1.1 allows them
      {get + "Origin: https://evil.test\r\n\r\n", refused},
      {get + "Sec-Fetch-Site: cross-site\r\n\r\n", refused},
      {post + "Content-Length: 13\r\n\r\ncallback=cb_1", ran},
      {get + "Origin: https://good.example\r\nReferer: https://good.example/page?x=1\r\n\r\n", ran},
      {get + "X-Note: a b\t c \r\n\r\n", ran},
  };
  for (const auto& one : cases) {
    testsupport::WriteFile(scratch / "request", one.request);
    const std::string answer =
        RunCommand("timeout 20 openssl s_client -quiet -verify_return_error -CAfile " +
                   ShellQuote(service_->RootCertPath()) + " -connect 127.0.0.1:" + std::to_string(service_->port()) +
                   " < " + ShellQuote(scratch / "request") + " 2>/dev/null")
            .output;
    if (one.expected == badRequest) {
      EXPECT_EQ(answer, badRequest) << one.request;
    } else {
      EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\n", 0), 0u) << one.request << answer;
      ASSERT_GE(answer.size(), one.expected.size()) << one.request << answer;
      EXPECT_EQ(answer.substr(answer.size() - one.expected.size()), one.expected) << one.request << answer;
    }
  }
}

// A header name holding a control byte (NUL included) is no header a
// browser can send: the head is answered 400 and closed, before the gate
// or any operation could read it in some other way. Sent as raw bytes over
// TLS; a value may still hold a tab.
TEST_F(RunningService, ControlBytesInAHeaderNameAreRefused) {
  std::signal(SIGPIPE, SIG_IGN);
  const std::string badRequest = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  const std::string get = "GET /PortRight?callback=cb_1 HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  std::vector<std::string> names;
  for (int byte = 0; byte < 0x20; ++byte) names.push_back("Ori" + std::string(1, static_cast<char>(byte)) + "gin");
  names.push_back("Ori\x7fgin");
  names.push_back(std::string("Origin\0", 7));
  names.push_back(std::string("\0Origin", 7));
  names.push_back("X-Note\x01");
  for (const std::string& name : names) {
    const std::string answer = servicetest::Exchange(service_->port(), get + name + ": https://evil.test\r\n\r\n");
    EXPECT_EQ(answer, badRequest) << testsupport::ToHex(name);
  }
  // The service goes on, and a tab in a value is no control byte of a name.
  const std::string ran = servicetest::Exchange(service_->port(), get + "X-Note: a\tb\r\n\r\n");
  EXPECT_NE(ran.find("\n\ncb_1([{\"errorCode\":\"0\"}])\n"), std::string::npos) << ran;
  // Only that last request ran an operation.
  const std::string log = service_->LogText();
  const size_t end = log.find("'Operate End '");
  EXPECT_NE(end, std::string::npos) << log;
  EXPECT_EQ(log.find("'Operate End '", end + 1), std::string::npos) << log;
}

// The files of the service's log ring: CorvanesealhostLog0, 1, ...
std::string LogRingFile(int index) {
  const char* data = getenv("XDG_DATA_HOME");
  return std::string(data ? data : "") + "/corvane/Temp/CorvanesealhostLog" + std::to_string(index);
}

// A flood of refused requests with long paths, from four clients at once,
// leaves the log ring as it was: the refusals are logged a few per second,
// the rest counted in one line per second, and their paths are cut.
// A flood of requests from `clients` threads at once, `each` a thread,
// made by `request` (of the thread's and the request's number); how many
// got `body` as their answer's body, and how long the flood took.
struct Flood {
  int answered = 0;
  double seconds = 0;
};
template <typename Request>
Flood SendFlood(int port, int clients, int each, Request request, const std::string& body) {
  std::signal(SIGPIPE, SIG_IGN);
  std::atomic<int> answered{0};
  const auto begin = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      for (int i = 0; i < each; ++i) {
        const std::string answer = servicetest::Exchange(port, request(c, i));
        if (answer.find("\n\n" + body) != std::string::npos) ++answered;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return {answered.load(), std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count()};
}

// After a flood of refused requests whose log lines begin with `refusal`
// and whose paths are "/" and `pathSize` - 1 times `pathByte`, the service
// stopped: its log ring kept its first file and start line, the refusals
// came at most three a second whole and were counted otherwise, every
// path was cut to 256 bytes, and no "Operate End" line repeated one.
void ExpectRefusalsWithinTheirBound(SealhostProcess& service, const Flood& flood, const std::string& refusal,
                                    size_t pathSize, char pathByte) {
  const std::string first = testsupport::ReadFile(LogRingFile(0));
  EXPECT_FALSE(testsupport::FileExists(LogRingFile(1))) << first.size() << " bytes in the first file";
  const size_t firstLineEnd = first.find("\r\n");
  ASSERT_NE(firstLineEnd, std::string::npos);
  EXPECT_NE(first.substr(0, firstLineEnd).find("'PellaryQDX start...'"), std::string::npos) << first.substr(0, 300);
  // A few lines a second: far less than one line of the whole path each.
  EXPECT_LT(first.size(), 2048u * (static_cast<size_t>(flood.seconds) + 3)) << flood.seconds << " s";

  // Every refusal is there, whole or in a count.
  const std::string logged = service.LogText();
  int whole = 0;
  for (size_t at = logged.find("'" + refusal); at != std::string::npos; at = logged.find("'" + refusal, at + 1)) {
    ++whole;
  }
  int counted = 0;
  const std::regex summary("'refused ([0-9]+) more requests within one second");
  for (auto it = std::sregex_iterator(logged.begin(), logged.end(), summary); it != std::sregex_iterator(); ++it) {
    counted += std::stoi((*it)[1].str());
  }
  EXPECT_EQ(whole + counted, flood.answered) << whole << " whole, " << counted << " counted";
  EXPECT_LE(whole, 3 * (static_cast<int>(flood.seconds) + 2)) << flood.seconds << " s";
  EXPECT_EQ(logged.find(std::string(300, pathByte)), std::string::npos);
  EXPECT_NE(logged.find("...[" + std::to_string(pathSize - 256) + " bytes cut]"), std::string::npos);
  EXPECT_EQ(logged.find("'Operate End '"), std::string::npos);
}

TEST_F(RunningService, AFloodOfRefusalsKeepsTheLogRing) {
  const std::string path = "/" + std::string(5000, 'p');
  const Flood flood = SendFlood(service_->port(), 4, 100, [&](int, int) {
    return "GET " + path + "?callback=cb HTTP/1.1\r\nOrigin: https://evil.test\r\n\r\n";
  }, "cb([{\"errorCode\":\"-20999\"}])\n");
  EXPECT_EQ(flood.answered, 400);
  service_->Stop();  // the count of the last second is written at the end
  ExpectRefusalsWithinTheirBound(*service_, flood, "refused /p", path.size(), 'p');
}

// A foreign page's preflights, CORS and private-network ones, with paths of
// 4000 bytes (a page left open in a tab sends them six at a time): each is
// answered with the empty answer and no access-control line, and logged as
// a refusal, at the refusal log's rate with its path cut (the answer's
// lines: RunningService.PreflightsAndAccessControlLines).
TEST_F(RunningService, AForeignPagesPreflightsKeepTheLogRing) {
  const std::string path = "/" + std::string(3999, 'q');
  const Flood flood = SendFlood(service_->port(), 2, 30, [&](int client, int i) {
    return "OPTIONS " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://evil.test\r\n" +
           (client == 0 ? std::string("Access-Control-Request-Method: POST\r\n"
                                      "Access-Control-Request-Headers: content-type\r\n")
                        : std::string("Access-Control-Request-Private-Network: true\r\n")) +
           "Sec-Fetch-Mode: cors\r\nSec-Fetch-Site: cross-site\r\nX-Request: " + std::to_string(i) + "\r\n\r\n";
  }, "[{}]\n");
  EXPECT_EQ(flood.answered, 60);
  service_->Stop();
  ExpectRefusalsWithinTheirBound(*service_, flood, "refused the preflight of /q", path.size(), 'q');
}

// When the service wrote its closing line, by the line's own time stamp
// ('YYYY-MM-DD hh:mm:ss.mmm', local time); the far future without one.
std::chrono::system_clock::time_point ClosingLineTime(const std::string& log) {
  const size_t at = log.find("'PellaryQDX close'");
  if (at == std::string::npos) return std::chrono::system_clock::time_point::max();
  const size_t lineEnd = log.rfind("\r\n", at);
  const size_t line = lineEnd == std::string::npos ? 0 : lineEnd + 2;
  std::tm parts{};
  int milliseconds = 0;
  if (std::sscanf(log.c_str() + line, "'%d-%d-%d %d:%d:%d.%d'", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                  &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &milliseconds) != 7) {
    return std::chrono::system_clock::time_point::max();
  }
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  parts.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&parts)) + std::chrono::milliseconds(milliseconds);
}

// After `signal`: the seconds until the service had ended its work (its
// closing line, written once the connection is over and the port block
// removed) and until its process was gone. The second also counts the
// sanitizers' work at exit, which a loaded machine can stretch.
struct StopTimes {
  double closingLine = 1e9;
  double exited = 1e9;
};
StopTimes StopAfter(SealhostProcess& service, int signal) {
  StopTimes times;
  const auto wall = std::chrono::system_clock::now();
  const auto begin = std::chrono::steady_clock::now();
  if (!service.Signal(signal) || !service.WaitForExit(60000)) return times;
  times.exited = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const auto closed = ClosingLineTime(service.LogText());
  if (closed != std::chrono::system_clock::time_point::max()) {
    times.closingLine = std::chrono::duration<double>(closed - wall).count();
  }
  return times;
}

void ExpectEndedWithinASecond(const StopTimes& times) {
  EXPECT_LT(times.closingLine, 1.0);
  EXPECT_LT(times.exited, 5.0);
}

void ExpectEndedCleanly(SealhostProcess& service) {
  EXPECT_TRUE(WIFEXITED(service.ExitStatus()) && WEXITSTATUS(service.ExitStatus()) == 0);
  EXPECT_NE(service.LogText().find("'PellaryQDX close'"), std::string::npos) << service.LogText();
  const char* run = getenv("XDG_RUNTIME_DIR");
  ASSERT_NE(run, nullptr);
  EXPECT_FALSE(testsupport::FileExists(std::string(run) + "/Corvane-Sign-8A6AFD06-4BC3-4178-973B-C01E5FEDC78D.shm"));
}

// A connection that stays silent does not hold the service up: it ends
// within a second of SIGTERM.
TEST_F(RunningService, SigtermWithASilentConnectionEndsWithinASecond) {
  servicetest::TlsClient silent;
  ASSERT_TRUE(silent.Connect(service_->port()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the service waits for its first bytes
  ExpectEndedWithinASecond(StopAfter(*service_, SIGTERM));
  ExpectEndedCleanly(*service_);
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string Post(const std::string& path, const std::string& body) {
  return "POST " + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A raw TLS client that sent `request` and has read the first bytes of its
// answer (`start`, up to 16 KiB), and reads no more unless asked. A loaded
// machine can stall the upload past the service's wait for the next bytes,
// which ends the request unanswered: then it is sent again.
std::unique_ptr<servicetest::TlsClient> AnswerBegun(int port, const std::string& request, std::string& start) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto client = std::make_unique<servicetest::TlsClient>();
    if (!client->Connect(port) || !client->Handshake() || !client->Send(request)) continue;
    start = client->ReadUpTo(16384, 30000);
    if (!start.empty()) return client;
  }
  return nullptr;
}

// Nor does a client that stops reading a 20 MB answer: it ends within a
// second of SIGINT.
TEST_F(RunningService, SigintWithAClientNotReadingItsAnswerEndsWithinASecond) {
  std::signal(SIGPIPE, SIG_IGN);
  // 4 MiB of zero bytes come back percent-encoded twice ("%2500" each): a
  // 20 MiB answer for a request of less than 6 MB.
  std::string start;
  const auto reader =
      AnswerBegun(service_->port(), Post("/PelBase64Decode", "PlainText=" + std::string((4 << 20) / 3 * 4, 'A')), start);
  ASSERT_TRUE(reader);
  ASSERT_EQ(start.rfind("HTTP/1.1 200 OK\n", 0), 0u) << start.substr(0, 200);
  ASSERT_NE(start.find("Content-Length: 209715"), std::string::npos) << start.substr(0, 300);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the socket fills up; the service waits
  ExpectEndedWithinASecond(StopAfter(*service_, SIGINT));
  ExpectEndedCleanly(*service_);
}

// Nor does a client that takes a large answer as fast as it comes, so that
// the service never waits for it: the answer stops within a second of
// SIGTERM, cut, with one line saying why. A 128 MiB request comes back as a
// 480 MiB answer (zero bytes percent-encoded twice), seconds of writing.
TEST_F(RunningService, SigtermWhileAClientReadsALargeAnswerEndsWithinASecond) {
  std::signal(SIGPIPE, SIG_IGN);
  constexpr size_t kEncoded = (128u << 20) / 4 * 3 * 5;  // the value in the answer's body
  std::string start;
  const auto reader =
      AnswerBegun(service_->port(), Post("/PelBase64Decode", "PlainText=" + std::string(128 << 20, 'A')), start);
  ASSERT_TRUE(reader);
  ASSERT_EQ(start.rfind("HTTP/1.1 200 OK\n", 0), 0u) << start.substr(0, 200);
  size_t rest = 0;
  std::thread reading([&] { rest = reader->Drain(60000); });
  const StopTimes times = StopAfter(*service_, SIGTERM);
  reading.join();
  if (service_->Running()) service_->Kill();
  ExpectEndedWithinASecond(times);
  ExpectEndedCleanly(*service_);
  EXPECT_LT(start.size() + rest, kEncoded);  // cut, not written to its end
  EXPECT_FALSE(reader->EndedWithCloseNotify());
  EXPECT_EQ(Occurrences(service_->LogText(), "gave up /PelBase64Decode: the service is stopping"), 1u);
}

}  // namespace

namespace {

// A sparse file of 1 TiB: read to its end it would keep the service busy
// for many minutes.
std::string HugeSparseFile(const testsupport::TempDir& folder) {
  const std::string path = folder / "huge.bin";
  EXPECT_EQ(RunCommand("truncate -s 1T " + ShellQuote(path)).exitCode, 0);
  return path;
}

// "/PelBigFileHash" of `file` as a page sends it (the temporary path needs
// no percent-encoding).
std::string HugeFileHashRequest(const std::string& file) {
  const std::string body = "FilePathName=" + file + "&DigestArithmetic=SHA256";
  return "POST /PelBigFileHash HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A client that leaves while the file it named is hashed does not hold the
// service: the hash stops, nothing is answered, one line says why, and the
// next client is answered (within a bounded wait: a service still hashing
// would keep it waiting for many minutes).
TEST_F(RunningService, AClientLeavingTheHashOfAHugeFileFreesTheService) {
  std::signal(SIGPIPE, SIG_IGN);
  testsupport::PageFilesDir files;
  const std::string huge = HugeSparseFile(files);
  {
    servicetest::TlsClient leaving;
    ASSERT_TRUE(leaving.Connect(service_->port()));
    ASSERT_TRUE(leaving.Handshake());
    ASSERT_TRUE(leaving.Send(HugeFileHashRequest(huge)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the service is hashing
  }
  const auto next = RunCommand("curl -sS --max-time 10 --cacert " + ShellQuote(service_->RootCertPath()) + " " +
                               ShellQuote(service_->BaseUrl() + "/PortRight"), {}, true);
  EXPECT_EQ(next.output, "[{\"errorCode\":\"0\"}]");
  if (next.exitCode != 0) service_->Kill();  // still hashing: do not wait for it at the end
  EXPECT_EQ(Occurrences(service_->LogText(), "gave up /PelBigFileHash: its client closed the connection"), 1u)
      << service_->LogText();
}

// A client that sends a large request and never reads its answer holds the
// service until its answer has stalled for 10 s, not for the answer's
// transfer time (over 50 s here): the next client is answered, and one line
// says why the answer was given up.
TEST_F(RunningService, AClientThatStopsReadingFreesTheServiceWithinSeconds) {
  std::signal(SIGPIPE, SIG_IGN);
  // 32 MiB to encode: a 43 MiB answer, far beyond what the sockets hold,
  // that the minimum rate would allow 10 s + 43 s.
  std::string start;
  const auto stuck =
      AnswerBegun(service_->port(), Post("/PelBase64Encode", "PlainText=" + std::string(32 << 20, 'A')), start);
  ASSERT_TRUE(stuck);
  ASSERT_EQ(start.rfind("HTTP/1.1 200 OK\n", 0), 0u) << start.substr(0, 200);
  const auto begin = std::chrono::steady_clock::now();
  const auto next = RunCommand("curl -sS --max-time 45 --cacert " + ShellQuote(service_->RootCertPath()) + " " +
                               ShellQuote(service_->BaseUrl() + "/PortRight"), {}, true);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_EQ(next.output, "[{\"errorCode\":\"0\"}]");
  EXPECT_LT(seconds, 20.0);
  EXPECT_EQ(Occurrences(service_->LogText(), "gave up /PelBase64Encode: its client took no part of the answer for 10 s"),
            1u)
      << service_->LogText();
}

// SIGTERM while a client waits for the hash of a huge file ends the service
// within a second, as in every other state.
TEST_F(RunningService, SigtermDuringTheHashOfAHugeFileEndsWithinASecond) {
  std::signal(SIGPIPE, SIG_IGN);
  testsupport::PageFilesDir files;
  const std::string huge = HugeSparseFile(files);
  servicetest::TlsClient waiting;
  ASSERT_TRUE(waiting.Connect(service_->port()));
  ASSERT_TRUE(waiting.Handshake());
  ASSERT_TRUE(waiting.Send(HugeFileHashRequest(huge)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the service is hashing
  const StopTimes times = StopAfter(*service_, SIGTERM);
  if (service_->Running()) service_->Kill();
  ExpectEndedWithinASecond(times);
  ExpectEndedCleanly(*service_);
  EXPECT_EQ(waiting.ReadAll(1000), "");  // nothing answered
  EXPECT_EQ(Occurrences(service_->LogText(), "gave up /PelBigFileHash: the service is stopping"), 1u);
}

}  // namespace
