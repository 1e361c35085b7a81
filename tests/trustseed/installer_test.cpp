// trustseed2 and trustseed run as a user (and as root) would run them, over
// temporary users' folders with Firefox-like profiles made by certutil:
// NSS's certutil and vfychain judge the profiles, the Root store stand-in is
// read back, and the GBK log is checked line by line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "test_support.h"

namespace {

using testsupport::CommandResult;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

constexpr uid_t kOtherUid = 12345;

std::string Program(const std::string& name) { return testsupport::BinDir() + "/" + name; }

// The embedded root (made by the build unless one was given) and its key.
std::string RootPath() { return TRUSTSEED_EMBEDDED_ROOT; }
std::string RootKeyPath() {
  std::string pem = RootPath();
  return pem.substr(0, pem.size() - 4) + ".key";
}

class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testsupport::HaveProgram("certutil")) << "libnss3-tools is missing";
    // Other users must reach their folders below the users root.
    chmod(users_.path().c_str(), 0755);
    runner_ = AddUser("runner", getuid());
  }

  std::string UsersRoot() const { return users_.path(); }

  std::string AddUser(const std::string& name, uid_t owner) {
    std::string folder = users_ / name;
    mkdir(folder.c_str(), 0755);
    if (owner != getuid()) {
      EXPECT_EQ(chown(folder.c_str(), owner, owner), 0);
    }
    return folder;
  }

  // A profile with an empty NSS database (certutil -N), owned by `owner`.
  std::string AddProfile(const std::string& user, const std::string& relative, uid_t owner, bool withDb = true) {
    std::string folder = users_ / (user + "/.mozilla/firefox/" + relative);
    EXPECT_EQ(RunCommand("mkdir -p " + ShellQuote(folder)).exitCode, 0);
    if (withDb) {
      EXPECT_EQ(RunCommand("certutil -N --empty-password -d sql:" + ShellQuote(folder)).exitCode, 0);
    }
    if (owner != getuid()) {
      EXPECT_EQ(RunCommand("chown -R " + std::to_string(owner) + ":" + std::to_string(owner) + " " +
                           ShellQuote(users_ / (user + "/.mozilla")))
                    .exitCode,
                0);
    }
    return folder;
  }

  void WriteProfileList(const std::string& user, const std::string& text) {
    WriteFile(users_ / (user + "/.mozilla/firefox/profiles.ini"), text);
  }

  // Runs an installer with HOME in the users root; `asUid` runs it as that user.
  CommandResult Run(const std::string& program, std::optional<uid_t> asUid = std::nullopt,
                    const std::string& home = "runner", const std::string& args = "") {
    std::string env = "env HOME=" + ShellQuote(users_ / home) +
                      " XDG_DATA_HOME=" + ShellQuote(users_ / (home + "/.local/share")) + " ";
    std::string prefix;
    if (asUid) {
      prefix = "setpriv --reuid=" + std::to_string(*asUid) + " --regid=" + std::to_string(*asUid) +
               " --clear-groups ";
    }
    return RunCommand(prefix + env + ShellQuote(Program(program)) + args, "", true);
  }

  std::string LogText(const std::string& program, const std::string& home = "runner") {
    std::string name = program == "trustseed2" ? "CorvaneQDXCertInstallNew" : "CorvaneQDXCertInstall";
    std::string gbk = ReadFile(users_ / (home + "/.local/share/corvane/" + name));
    std::string utf8;
    EXPECT_TRUE(platform::ConvertCodePage(CP_GBK, CP_UTF8, gbk, utf8));
    return utf8;
  }

  // certutil -L: the entries of a database as "nickname|trust".
  static std::vector<std::string> Entries(const std::string& folder) {
    CommandResult listed = RunCommand("certutil -L -d sql:" + ShellQuote(folder));
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    std::vector<std::string> entries;
    std::regex line(R"(^(\S.*?)\s+(\S*,\S*,\S*)\s*$)");
    size_t pos = 0;
    std::string text = listed.output;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string row = text.substr(pos, end - pos);
      pos = end + 1;
      std::smatch m;
      if (std::regex_match(row, m, line) && m[2] != "SSL,S/MIME,JAR/XPI") entries.push_back(m[1].str() + "|" + m[2].str());
    }
    return entries;
  }

  static std::string TrustOf(const std::string& folder) {
    auto entries = Entries(folder);
    if (entries.size() != 1) return "entries: " + std::to_string(entries.size());
    return entries[0].substr(entries[0].find('|') + 1);
  }

  std::string MachineRootStore() const {
    return std::string(std::getenv("CORVANE_MACHINE_DIR")) + "/capi/stores/ROOT";
  }

  testsupport::ScopedHome home_;
  testsupport::TempDir users_;
  std::string runner_;
};

int Count(const std::string& text, const std::string& pattern) {
  std::regex re(pattern);
  return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

constexpr char kStamp[] = R"('\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}' )";

TEST_F(Installer, TrustsTheRootInEveryProfileAndTheMachineStore) {
  std::string first = AddProfile("runner", "Profiles/abcd.default", getuid());
  std::string second = AddProfile("runner", "Profiles/efgh.work", getuid());
  std::string absolute = AddProfile("runner", "../elsewhere/profile", getuid());
  WriteProfileList("runner", "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\nIsRelative=1\n"
                             "Path=Profiles/abcd.default\n\n[Profile1]\nName=work\nIsRelative=1\nPath=Profiles/efgh.work\n\n"
                             "[Profile2]\nName=moved\nIsRelative=0\nPath=" + absolute + "\n");
  AddUser("anna", getuid());
  std::string annas = AddProfile("anna", "Profiles/x1.default", getuid());
  WriteProfileList("anna", "[Profile0]\nPath=Profiles/x1.default\n");

  CommandResult run = Run("trustseed2");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const std::string& profile : {first, second, absolute, annas}) {
    SCOPED_TRACE(profile);
    EXPECT_EQ(TrustOf(profile), "CT,C,C");
  }

  // A leaf issued by the root is good to NSS in a profile.
  if (FileExists(RootKeyPath())) {
    testsupport::TempDir leaf;
    std::string make = "openssl req -new -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " +
                       ShellQuote(leaf / "leaf.key") + " -out " + ShellQuote(leaf / "leaf.csr") +
                       " 2>/dev/null && printf 'subjectAltName=IP:127.0.0.1\\nextendedKeyUsage=serverAuth\\n' > " +
                       ShellQuote(leaf / "ext") + " && openssl x509 -req -in " + ShellQuote(leaf / "leaf.csr") +
                       " -CA " + ShellQuote(RootPath()) + " -CAkey " + ShellQuote(RootKeyPath()) +
                       " -CAcreateserial -days 30 -extfile " + ShellQuote(leaf / "ext") + " -outform DER -out " +
                       ShellQuote(leaf / "leaf.der") + " 2>/dev/null";
    ASSERT_EQ(RunCommand(make).exitCode, 0);
    CommandResult chain = RunCommand("vfychain -d sql:" + ShellQuote(second) + " -u 1 " + ShellQuote(leaf / "leaf.der"),
                                     "", true);
    EXPECT_NE(chain.output.find("Chain is good!"), std::string::npos) << chain.output;
  }

  // The machine's ROOT store holds exactly the root.
  std::string der = RunCommand("openssl x509 -in " + ShellQuote(RootPath()) + " -outform DER").output;
  auto stored = RunCommand("ls " + ShellQuote(MachineRootStore()) + " | grep '\\.cer$'").output;
  ASSERT_EQ(Count(stored, "\\.cer\n"), 1) << stored;
  EXPECT_EQ(ReadFile(MachineRootStore() + "/" + stored.substr(0, stored.size() - 1)), der);

  std::string log = LogText("trustseed2");
  std::string s = kStamp;
  for (const std::string& expected : {
           s + R"(W     0 InstallIECACerts start ''\r\n)" + s + R"(E     0 InstallIECACerts Success ''\r\n)",
           s + R"(E     1 FindFolder 'anna'\r\n)", s + R"(E     2 FindFolder 'runner'\r\n)",
           s + R"(E     3 FindFolder ''\r\n)" + s + R"(W     0 InstallFFCertImpl end ''\r\n)" + s +
               R"(E +\d+ dbglog_close 'ok'\r\n$)",
           // the walk's last result carries over from the user before
           s + R"(E -10044 PrivateProfile-Name 'Profiles/abcd.default'\r\n)" + s + R"(E     0 GetProcAndInstallCert 'result'\r\n)" +
               s + R"(E     0 NSS_Shutdown ''\r\n)",
           s + R"(E     0 PrivateProfile-Name ''\r\n)" + s + R"(E -10044 PrivateProfile-Name '读取名称为空'\r\n)"}) {
    EXPECT_TRUE(std::regex_search(log, std::regex(expected))) << expected << "\n" << log;
  }
  EXPECT_EQ(Count(log, "GetProcAndInstallCert 'result'"), 4);

  // A second run keeps one entry everywhere and one certificate in the store.
  ASSERT_EQ(Run("trustseed2").exitCode, 0);
  for (const std::string& profile : {first, second, absolute, annas}) EXPECT_EQ(TrustOf(profile), "CT,C,C");
  stored = RunCommand("ls " + ShellQuote(MachineRootStore()) + " | grep -c '\\.cer$'").output;
  EXPECT_EQ(stored, "1\n");
  log = LogText("trustseed2");
  EXPECT_EQ(Count(log, "InstallIECACerts Success"), 2);
}

TEST_F(Installer, AnyArgumentGetsTheUsageAndChangesNothing) {
  const std::string profile = AddProfile("runner", "Profiles/abcd.default", getuid());
  WriteProfileList("runner", "[Profile0]\nPath=Profiles/abcd.default\n");
  const std::string database = ReadFile(profile + "/cert9.db");
  ASSERT_FALSE(database.empty());
  testsupport::TempDir out;
  for (const std::string program : {"trustseed2", "trustseed"}) {
    for (const std::string args : {"--help", "-h", "install", "--help --yes"}) {
      SCOPED_TRACE(program + " " + args);
      CommandResult run =
          Run(program, std::nullopt, "runner", " " + args + " 2>" + ShellQuote(out / "stderr"));
      EXPECT_EQ(run.exitCode, 2);
      EXPECT_EQ(run.output, "") << "nothing on standard output";
      const std::string usage = ReadFile(out / "stderr");
      EXPECT_EQ(usage.rfind("usage: ", 0), 0u) << usage;
      EXPECT_NE(usage.find(program), std::string::npos) << usage;
      EXPECT_TRUE(ReadFile(profile + "/cert9.db") == database) << "the profile's database changed";
      EXPECT_FALSE(FileExists(MachineRootStore()));
      EXPECT_FALSE(FileExists(runner_ + "/.local/share/corvane")) << "no log either";
    }
  }
  EXPECT_TRUE(Entries(profile).empty());
}

TEST_F(Installer, OlderBuildTakesOnlyTheFirstProfile) {
  std::string first = AddProfile("runner", "Profiles/abcd.default", getuid());
  std::string second = AddProfile("runner", "Profiles/efgh.work", getuid());
  WriteProfileList("runner", "[Profile0]\nPath=Profiles/abcd.default\n[Profile1]\nPath=Profiles/efgh.work\n");
  AddUser(".hidden", getuid());
  AddUser("Public", getuid());

  ASSERT_EQ(Run("trustseed").exitCode, 0);
  EXPECT_EQ(TrustOf(first), "CT,C,C");
  EXPECT_TRUE(Entries(second).empty());

  std::string log = LogText("trustseed");
  std::string s = kStamp;
  const std::string publicList = UsersRoot() + "/Public/.mozilla/firefox/profiles.ini";
  for (const std::string& expected : {
           s + R"(W     0 InstallFFCertImpl ' start'\r\n)" + s + R"(E     1 :Index:GetProcAndInstallCert S ''\r\n)",
           s + R"(E     1 FindFolder 'Public'\r\n)" + s + R"(E     0 InstallFFCertImpl ')" + publicList + R"('\r\n)" + s +
               R"(E -10044 do-while '读取配置文件失败'\r\n)",
           s + R"(E     2 FindFolder 'runner'\r\n)",
           s + R"(E     0 GetProcAndInstallCert 'result'\r\n)",
           s + R"(E     3 FindFolder ''\r\n)" + s + R"(E     0 InstallFFCertImpl 'end'\r\n)" + s +
               R"(W     0 InstallFFCertImpl end ''\r\n)"}) {
    EXPECT_TRUE(std::regex_search(log, std::regex(expected))) << expected << "\n" << log;
  }
  // Index 2 examines ".", "..", ".hidden", "Public" and "runner".
  EXPECT_EQ(Count(log, R"(E     2 :Index: if 1 '')"), 5);
  EXPECT_EQ(Count(log, R"(E     2 :Index: if 2 '')"), 2);
  EXPECT_EQ(Count(log, "PrivateProfile-Name"), 0);
}

TEST_F(Installer, SkipsProfilesWithoutDatabaseAndGoesOnWithoutStoreRights) {
  // The whole run as an ordinary user: the machine store is not theirs.
  if (getuid() != 0) GTEST_SKIP() << "needs root to run the installer as another user";
  AddUser("plain", kOtherUid);
  AddUser("runner2", kOtherUid);
  std::string empty = AddProfile("plain", "Profiles/nodb", kOtherUid, false);
  std::string good = AddProfile("plain", "Profiles/good", kOtherUid);
  WriteProfileList("plain", "[Profile0]\nPath=Profiles/nodb\n[Profile1]\nPath=Profiles/good\n");
  // Another user's folder this user cannot act for.
  std::string annas = AddProfile("runner", "Profiles/r.default", getuid());
  WriteProfileList("runner", "[Profile0]\nPath=Profiles/r.default\n");
  EXPECT_EQ(RunCommand("chown -R " + std::to_string(kOtherUid) + " " + ShellQuote(users_ / "runner2")).exitCode, 0);

  CommandResult run = Run("trustseed2", kOtherUid, "runner2");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(TrustOf(good), "CT,C,C");
  EXPECT_FALSE(FileExists(empty + "/cert9.db"));
  EXPECT_TRUE(Entries(annas).empty());
  EXPECT_FALSE(FileExists(MachineRootStore()));

  std::string log = LogText("trustseed2", "runner2");
  std::string s = kStamp;
  for (const std::string& expected : {
           s + R"(E +\d+ InstallIECACerts '(open system CertStore error|install IE root cert error)'\r\n)",
           s + R"(E -10045 InstallFFCertImpl-Profile '证书数据库不存在'\r\n)" + s +
               R"(E -10045 PrivateProfile-Name 'Profiles/good'\r\n)",
           s + R"(E -10046 InstallFFCertImpl-Profile '无法以配置文件所有者的身份写入'\r\n)"}) {
    EXPECT_TRUE(std::regex_search(log, std::regex(expected))) << expected << "\n" << log;
  }
}

TEST_F(Installer, RootWritesEachProfileAsItsOwner) {
  if (getuid() != 0) GTEST_SKIP() << "needs root";
  AddUser("anna", kOtherUid);
  std::string annas = AddProfile("anna", "Profiles/a.default", kOtherUid);
  WriteProfileList("anna", "[Profile0]\nPath=Profiles/a.default\n");
  // Anna's profile list pointing into a folder only root may write is refused.
  std::string roots = AddProfile("runner", "Profiles/root-only", getuid());
  chmod(roots.c_str(), 0755);
  WriteFile(users_ / "anna/.mozilla/firefox/profiles.ini",
            "[Profile0]\nPath=Profiles/a.default\n[Profile1]\nIsRelative=0\nPath=" + roots + "\n");
  WriteProfileList("runner", "");

  ASSERT_EQ(Run("trustseed2").exitCode, 0);
  EXPECT_EQ(TrustOf(annas), "CT,C,C");
  EXPECT_TRUE(Entries(roots).empty());
  std::string owners = RunCommand("find " + ShellQuote(annas) + " -not -uid " + std::to_string(kOtherUid)).output;
  EXPECT_EQ(owners, "") << "files not owned by the profile's owner";
  std::string log = LogText("trustseed2");
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(E -10029 InstallFFCertImpl-NSS_Initialize '初始化NSS失败')")))
      << log;
}

TEST_F(Installer, LogIsStartedAnewOnlyFromItsSizeLimit) {
  struct Case {
    size_t size;
    bool kept;
  } cases[] = {{10240 * 1024 - 1, true}, {10240 * 1024, false}};
  std::string folder = runner_ + "/.local/share/corvane";
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(folder)).exitCode, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string log = folder + "/CorvaneQDXCertInstallNew";
    WriteFile(log, std::string(c.size, 'x'));
    ASSERT_EQ(Run("trustseed2").exitCode, 0);
    std::string text = ReadFile(log);
    EXPECT_EQ(text.compare(0, 3, "xxx") == 0, c.kept);
    EXPECT_EQ(Count(text, "dbglog_close"), 1);
    if (!c.kept) {
      struct stat st {};
      ASSERT_EQ(stat(log.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
  }
}

}  // namespace
