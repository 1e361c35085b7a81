// softskf-admin as a user meets it: help on standard output, PINs asked for
// without echo on a terminal, PIN changes and unblocking, certificates that
// must certify the container's key (made with the openssl command line), and
// a message for every missing input line.
#include "softskf_fixture.h"

using namespace skftest;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

std::string AdminCommand(const std::string& state, const std::string& args) {
  return ShellQuote(testsupport::BinDir() + "/softskf-admin") + " --state-dir " + ShellQuote(state) + " " + args;
}

// Runs softskf-admin on a new pseudo-terminal, typing one answer at each
// prompt ending in "PIN: "; prints what the terminal showed, then the exit status.
const char kTerminalDriver[] = R"(
import os, pty, select, sys, time
answers = sys.argv[1].split(',')
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[2], sys.argv[2:])
seen = b''
typed = 0
deadline = time.time() + 20
while time.time() < deadline:
    ready, _, _ = select.select([fd], [], [], 0.2)
    if fd not in ready:
        continue
    try:
        data = os.read(fd, 1024)
    except OSError:
        break
    if not data:
        break
    seen += data
    if typed < len(answers) and seen.count(b'PIN: ') > typed:
        time.sleep(0.1)
        os.write(fd, answers[typed].encode() + b'\r')
        typed += 1
_, status = os.waitpid(pid, 0)
sys.stdout.write(seen.decode('utf-8', 'replace'))
sys.stdout.write('\nexit %d\n' % os.waitstatus_to_exitcode(status))
)";

}  // namespace

TEST_F(SoftTokenTest, AdminHelpGoesToStandardOutput) {
  auto help = RunCommand(ShellQuote(testsupport::BinDir() + "/softskf-admin") + " --help 2>/dev/null");
  EXPECT_EQ(help.exitCode, 0);
  for (const char* text : {"usage: softskf-admin", "change-pin", "unblock-pin", "set-auth-key", "set-pin-cost"})
    EXPECT_NE(help.output.find(text), std::string::npos) << text;
  auto wrong = RunCommand(ShellQuote(testsupport::BinDir() + "/softskf-admin") + " no-such-command 2>/dev/null");
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_EQ(wrong.output, "");
}

TEST_F(SoftTokenTest, AdminSaysWhichInputLineIsMissing) {
  struct Case {
    std::string args, input, message;
  };
  const std::vector<Case> cases = {
      {"gen-key dev1 app1 c2 sign", "", "no user PIN on standard input"},
      {"create-app dev1 app2", kAdminPin + "\n", "no user PIN on standard input"},
      {"change-pin dev1 app1 user", kUserPin + "\n", "no new user PIN on standard input"},
      {"unblock-pin dev1 app1", "", "no admin PIN on standard input"},
      {"set-auth-key dev1", "", "no device authentication key on standard input"},
      {"set-auth-key dev1", "0123\n", "32 hexadecimal digits"},
      {"gen-key dev1 app1 c2 sign", "123\n", "the user PIN must have 6 to 16 characters"},
  };
  for (const Case& c : cases) {
    auto r = RunCommand(AdminCommand(state(), c.args), c.input, true);
    EXPECT_EQ(r.exitCode, 1) << c.args;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << ": " << r.output;
  }
}

TEST_F(SoftTokenTest, AdminChangesAndUnblocksPins) {
  auto wrong = RunCommand(AdminCommand(state(), "change-pin dev1 app1 user"), "99999999\n33333333\n", true);
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_NE(wrong.output.find("wrong PIN"), std::string::npos) << wrong.output;
  Admin(state(), "change-pin dev1 app1 user", kUserPin + "\n33333333\n");
  Admin(state(), "change-pin dev1 app1 admin", kAdminPin + "\n44444444\n");
  Session s = Open(false);
  skf::ULONG retry = 0;
  EXPECT_EQ(SKF_CALL(*lib_, SKF_VerifyPIN)(s.application, skf::USER_TYPE, (char*)kUserPin.c_str(), &retry),
            skf::SAR_PIN_INCORRECT);
  EXPECT_EQ(retry, 2u);  // a new PIN starts with all its tries
  Admin(state(), "unblock-pin dev1 app1", "44444444\n55555555\n");
  ASSERT_EQ(SKF_CALL(*lib_, SKF_VerifyPIN)(s.application, skf::USER_TYPE, (char*)"55555555", &retry), skf::SAR_OK);
  EXPECT_EQ(retry, 3u);
  skf::BYTE digest[32] = {1};
  skf::ECCSIGNATUREBLOB sig{};
  EXPECT_EQ(SKF_CALL(*lib_, SKF_ECCSignData)(s.container, digest, 32, &sig), skf::SAR_OK);  // keys kept
  skf::ULONG maxRetry = 0, remain = 0;
  skf::BOOL isDefault = 1;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_GetPINInfo)(s.application, skf::USER_TYPE, &maxRetry, &remain, &isDefault),
            skf::SAR_OK);
  EXPECT_EQ(isDefault, 0);
}

TEST_F(SoftTokenTest, AdminImportsOnlyCertificatesOfTheContainersKey) {
  const std::string mine = dir_ / "mine.pem", other = dir_ / "other.pem";
  for (const std::string& key : {mine, other}) {
    Shell("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:SM2 -out " + ShellQuote(key));
    Shell("openssl req -x509 -new -key " + ShellQuote(key) + " -subj /CN=holder -sm3 -days 30 -out " +
          ShellQuote(key + ".crt"));
  }
  Admin(state(), "import-key dev1 app1 c2 sign " + ShellQuote(mine), kUserPin + "\n");
  auto refused = RunCommand(AdminCommand(state(), "import-cert dev1 app1 c2 sign " + ShellQuote(other + ".crt")), {}, true);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.output.find("not the sign key of container c2"), std::string::npos) << refused.output;
  auto noKey = RunCommand(AdminCommand(state(), "import-cert dev1 app1 c2 enc " + ShellQuote(mine + ".crt")), {}, true);
  EXPECT_EQ(noKey.exitCode, 1);
  EXPECT_NE(noKey.output.find("has no enc key"), std::string::npos) << noKey.output;
  Admin(state(), "import-cert dev1 app1 c2 sign " + ShellQuote(mine + ".crt"));
  EXPECT_NE(Admin(state(), "list").find("sign certificate /CN=holder"), std::string::npos);
}

TEST_F(SoftTokenTest, AdminAsksForPinsWithoutEchoOnATerminal) {
  WriteFile(dir_ / "driver.py", kTerminalDriver);
  const std::string args = std::string(" ") + ShellQuote(testsupport::BinDir() + "/softskf-admin") + " --state-dir " +
                           ShellQuote(state());
  auto r = RunCommand("python3 " + ShellQuote(dir_ / "driver.py") + " 22222222,77777777" + args +
                          " change-pin dev1 app1 user",
                      {}, true);
  EXPECT_NE(r.output.find("Old user PIN: "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("New user PIN: "), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("22222222"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("77777777"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("exit 0"), std::string::npos) << r.output;
  Admin(state(), "gen-key dev1 app1 c2 sign", "77777777\n");
}
