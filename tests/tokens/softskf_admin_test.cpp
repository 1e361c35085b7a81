// softskf-admin as a user meets it: help on standard output, command-line
// mistakes named and answered with exit status 2, PINs asked for without echo
// on a terminal (new ones twice) and the terminal given back when the tool is
// ended at a prompt, PIN changes and unblocking with the tries a wrong PIN
// leaves, certificates that must certify the container's key (made with the
// openssl command line), and a message for every missing input line.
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

TEST_F(SoftTokenTest, AdminCommandLineMistakesAreNamedAndExitTwo) {
  const std::string tool = ShellQuote(testsupport::BinDir() + "/softskf-admin");
  const std::string at = ShellQuote(state());
  struct Case {
    std::string args;
    int exitCode;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"--state-dir=" + at + " list", 0, "device dev1 "},
      {"list --state-dir " + at, 0, "device dev1 "},
      {"--version", 0, "softskf-admin "},
      {"--state-dir " + at + " frob dev1", 2, "softskf-admin: unknown command frob\n"},
      {"--state-dir " + at + " --bogus list", 2, "unknown option --bogus"},
      {"--state-dir", 2, "--state-dir needs a value"},
      {"--state-dir=relative list", 2, "--state-dir needs an absolute folder"},
      {"--state-dir " + at, 2, "no command given"},
      {"--state-dir " + at + " create-app dev1 app2 abc", 2, "retries must be 1 to 15"},
      {"--state-dir " + at + " create-app dev1 app2 16", 2, "retries must be 1 to 15"},
      {"--state-dir " + at + " create-app dev1 app2 3x", 2, "retries must be 1 to 15"},
      {"--state-dir " + at + " set-pin-cost dev1 12x", 2, "the PIN cost is 4096 to"},
      {"--state-dir " + at + " set-pin-cost dev1 99999999999999999999", 2, "the PIN cost is 4096 to"},
      {"--state-dir " + at + " set-pin-cost dev1 -5000", 2, "unknown option -5"},
      {"--state-dir " + at + " set-present dev1 2", 2, "set-present takes 0 or 1"},
      {"--state-dir " + at + " change-pin dev1 app1 root", 2, "wrong arguments for change-pin"},
      {"--state-dir " + at + " gen-key dev1 app1", 2, "wrong number of arguments for gen-key"},
      {"--state-dir " + at + " list --pem " + at + "/key.pem", 2, "--pem goes with gen-key only"},
      {"--state-dir " + at + " gen-key dev1 app1 c2 sign --pem=", 2, "--pem needs a file name"},
      {"--state-dir " + at + " gen-key dev1 app2 c2 sign --pem", 2, "--pem needs a value"},
      // Refused before the token is touched: app2 is not made, nor is the key.
      {"--state-dir " + at + " gen-key dev1 app1 c2 sign --pem " + at + "/no/key.pem", 1,
       "cannot write " + state() + "/no/key.pem: No such file or directory"},
  };
  for (const Case& c : cases) {
    auto r = RunCommand(tool + " " + c.args, "11111111\n11111111\n", true);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args << ": " << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << ": " << r.output;
  }
  // Nothing was changed by the refused lines.
  const std::string listed = Admin(state(), "list");
  EXPECT_EQ(listed.find("app2"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("container c2"), std::string::npos) << listed;
  EXPECT_NE(listed.find("present"), std::string::npos) << listed;
}

TEST_F(SoftTokenTest, AdminSaysHowManyTriesAWrongPinLeaves) {
  struct Step {
    std::string args, input, says;
  };
  // app1's PINs have 3 tries each.
  const std::vector<Step> steps = {
      {"gen-key dev1 app1 c2 sign", "99999999\n", "wrong PIN, 2 tries left"},
      {"change-pin dev1 app1 user", "99999999\n33333333\n", "wrong PIN, 1 try left"},
      {"gen-key dev1 app1 c2 sign", "99999999\n", "wrong PIN; no tries are left, the PIN is now locked"},
      {"gen-key dev1 app1 c2 sign", kUserPin + "\n", "the PIN is locked"},
      {"unblock-pin dev1 app1", "99999999\n33333333\n", "wrong PIN, 2 tries left"},
  };
  for (const Step& step : steps) {
    auto r = RunCommand(AdminCommand(state(), step.args), step.input, true);
    EXPECT_EQ(r.exitCode, 1) << step.args;
    EXPECT_NE(r.output.find(step.says), std::string::npos) << step.args << ": " << r.output;
  }
  EXPECT_NE(Admin(state(), "list").find("admin-pin 2/3 user-pin 0/3"), std::string::npos) << Admin(state(), "list");
}

TEST_F(SoftTokenTest, AdminDeletesOnlyDevicesThatExistAndLeavesNoLockBehind) {
  const auto entries = [&] { return Shell("ls -a " + ShellQuote(state())); };
  const std::string before = entries();
  auto missing = RunCommand(AdminCommand(state(), "delete-device nodev"), {}, true);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.output.find("no such device"), std::string::npos) << missing.output;
  EXPECT_EQ(entries(), before);
  EXPECT_FALSE(testsupport::FileExists(state() + "/" + testsupport::ToHex("nodev") + ".dev.lock"));
  Admin(state(), "delete-device dev1");
  EXPECT_FALSE(testsupport::FileExists(DeviceFile()));
  EXPECT_EQ(Admin(state(), "list"), "");
}

// Ended at a prompt by Ctrl-C or SIGTERM, the tool gives the terminal its echo
// back, and the PINs it was asking for are not set.
TEST_F(SoftTokenTest, AdminGivesTheTerminalBackWhenEndedAtAPrompt) {
  for (const std::string which : {"INT", "TERM"}) {
    auto r = RunCommand("python3 " + ShellQuote(testsupport::SourceDir() + "/tests/support/prompt_interrupt.py") +
                            " 'PIN: ' " + which + " " + ShellQuote(testsupport::BinDir() + "/softskf-admin") +
                            " --state-dir " + ShellQuote(state()) + " create-app dev1 app2",
                        {}, true);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("at the prompt: -echo\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("ended by: SIG" + which + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("afterwards: echo\n"), std::string::npos) << r.output;
  }
  EXPECT_EQ(Admin(state(), "list").find("app2"), std::string::npos);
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
  // A new PIN typed twice differently changes nothing.
  auto differ = RunCommand("python3 " + ShellQuote(dir_ / "driver.py") + " 22222222,77777777,77777778" + args +
                               " change-pin dev1 app1 user",
                           {}, true);
  EXPECT_NE(differ.output.find("Repeat new user PIN: "), std::string::npos) << differ.output;
  EXPECT_NE(differ.output.find("the two entries of the new user PIN differ"), std::string::npos) << differ.output;
  EXPECT_NE(differ.output.find("exit 1"), std::string::npos) << differ.output;
  auto r = RunCommand("python3 " + ShellQuote(dir_ / "driver.py") + " 22222222,77777777,77777777" + args +
                          " change-pin dev1 app1 user",
                      {}, true);
  EXPECT_NE(r.output.find("Old user PIN: "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("New user PIN: "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Repeat new user PIN: "), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("22222222"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("77777777"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("exit 0"), std::string::npos) << r.output;
  Admin(state(), "gen-key dev1 app1 c2 sign", "77777777\n");
}
