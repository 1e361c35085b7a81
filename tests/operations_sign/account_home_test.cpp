// The home of the service's account in the password database is a home of
// the user whatever HOME says: with HOME pointing elsewhere, the dot-files
// and dot-folders of that home (~/.ssh/id_rsa) stay out of a page's reach
// as those of HOME do, also inside a page folder, and its ordinary files in
// a page folder are read as before. The
// service runs as an account made for the test whose home is a temporary
// folder, so no real user's files are touched.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "sign_client.h"

namespace {

using signtest::Answer;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

std::string Sha256Of(const std::string& file) {
  return signtest::UrlSafe(
      RunCommand("openssl dgst -sha256 -binary " + ShellQuote(file) + " | openssl base64 -A").output);
}

TEST(AccountHome, DotFilesOfThePasswordDatabaseHomeAreRefusedWhenHomeIsElsewhere) {
  if (geteuid() != 0) GTEST_SKIP() << "making an account needs root";
  REQUIRE_PEER(testsupport::CanMakeTestAccounts() && testsupport::HaveProgram("curl"),
               "useradd, userdel, setpriv, curl");
  testsupport::TempDir accountHome;  // its home in the password database
  testsupport::ScopedHome home;      // HOME and the XDG folders, beside it
  testsupport::TempDir scratch;
  testsupport::TestAccount account(accountHome.path());
  ASSERT_TRUE(account.ok()) << account.Error();
  const std::string real = accountHome.path();
  ASSERT_EQ(mkdir((real + "/.ssh").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((real + "/Documents").c_str(), 0700), 0);
  WriteFile(real + "/.ssh/id_rsa", "private key");
  WriteFile(real + "/.netrc", "machine x password y");
  WriteFile(real + "/Documents/report.txt", "quarterly report");
  ASSERT_EQ(mkdir((real + "/Documents/.private").c_str(), 0700), 0);
  WriteFile(real + "/Documents/.private/key", "private key in a page folder");
  ASSERT_EQ(mkdir((home.path() + "/.ssh").c_str(), 0700), 0);
  WriteFile(home.path() + "/.ssh/id_rsa", "private key of HOME");
  ASSERT_TRUE(account.Own(real) && account.Own(home.path()));

  testsupport::SealhostProcess::Options options;
  options.account = &account;
  // Its documents are a page folder (HOME's are elsewhere).
  options.pageFolders = {real + "/Documents"};
  testsupport::SealhostProcess service(options);
  ASSERT_TRUE(service.Start()) << service.Error();
  const auto hash = [&](const std::string& path) {
    return signtest::AskOne(service, scratch, "/PelBigFileHash", {{"FilePathName", path}, {"DigestArithmetic", "SHA256"}});
  };

  for (const std::string& path : {real + "/.ssh/id_rsa", real + "/.netrc", real + "/Documents/../.ssh/id_rsa",
                                  real + "/Documents/.private/key", home.path() + "/.ssh/id_rsa"}) {
    const Answer answer = hash(path);
    EXPECT_EQ(answer.count("errorCode") ? answer.at("errorCode") : "(none)", "-20089") << path;
    EXPECT_EQ(answer.count("hashData") ? answer.at("hashData") : "(none)", "") << path;
  }
  const Answer ordinary = hash(real + "/Documents/report.txt");
  EXPECT_EQ(ordinary.count("errorCode") ? ordinary.at("errorCode") : "(none)", "0");
  EXPECT_EQ(ordinary.count("hashData") ? ordinary.at("hashData") : "(none)", Sha256Of(real + "/Documents/report.txt"));
}

}  // namespace
