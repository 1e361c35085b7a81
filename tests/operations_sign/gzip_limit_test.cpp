// The inflation limit ("inflatelimit" in the settings, 1 MiB here) through
// the running service, as a page meets it: gzip packages made by GNU gzip
// of packages made by `openssl cms -sign` are verified by "/PelAttachedVerify"
// under both "PortGrade"s while they inflate to the limit or less; one that
// inflates past it, and a bomb of zero bytes, are refused with the code of a
// package that cannot be read, as a package that is not gzip data is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sign_client.h"
#include "store_service_suite.h"

namespace {

using signtest::Answer;
using signtest::Code;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

constexpr size_t kLimit = 1 << 20;

class GzipLimit : public signtest::StoreServiceSuite<GzipLimit> {
 public:
  static std::vector<std::string> SettingsIni() { return {"inflatelimit=" + std::to_string(kLimit)}; }

 protected:

  // GNU gzip of the attached package `openssl cms -sign` makes of `content`
  // (the test user's signing certificate, under the trusted test root).
  std::string GzipPackage(const std::string& content) {
    WriteFile(scratch_ / "content", content);
    const std::string command =
        "openssl cms -sign -nodetach -binary -md sha256 -outform DER -in " + ShellQuote(scratch_ / "content") +
        " -signer " + ShellQuote(user_->File("sign.pem")) + " -inkey " + ShellQuote(user_->File("sign.key")) +
        " -certfile " + ShellQuote(user_->File("sub.pem")) + " | gzip -c -n";
    const auto result = RunCommand(command);
    EXPECT_EQ(result.exitCode, 0);
    return result.output;
  }
  // GNU gzip of `size` zero bytes.
  static std::string ZeroBomb(size_t size) {
    return RunCommand("head -c " + std::to_string(size) + " /dev/zero | gzip -c -n").output;
  }
  Answer Verify(const std::string& grade, const std::string& gzip) {
    return signtest::AskOne(*service_, scratch_, "/PelAttachedVerify",
                            {{"PortGrade", grade}, {"signedMsg", signtest::UrlSafe(signtest::Base64Of(gzip))}});
  }
};

TEST_F(GzipLimit, PackagesInflatingPastTheLimitAreRefusedUnderBothGrades) {
  const std::string small(kLimit / 2, 's');
  const std::string large(kLimit + 4096, 'l');
  const std::string fits = GzipPackage(small);
  const std::string past = GzipPackage(large);
  const std::string bomb = ZeroBomb(size_t{256} << 20);
  ASSERT_LT(past.size(), kLimit / 100);  // small on the wire, past the limit inflated
  const struct {
    std::string grade, refused;  // the code of a package that cannot be read
  } grades[] = {{"1", "-20007"}, {"2", "-20088"}};
  for (const auto& g : grades) {
    const Answer verified = Verify(g.grade, fits);
    EXPECT_EQ(Code(verified), "0") << g.grade;
    EXPECT_EQ(verified.count("PlainText") ? verified.at("PlainText") : "", small) << g.grade;
    EXPECT_EQ(Code(Verify(g.grade, past)), g.refused) << g.grade;
    EXPECT_EQ(Code(Verify(g.grade, bomb)), g.refused) << g.grade;
    // The same code as for gzip data that is no package at all.
    EXPECT_EQ(Code(Verify(g.grade, ZeroBomb(1000))), g.refused) << g.grade;
  }
}

}  // namespace
