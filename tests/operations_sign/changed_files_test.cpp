// The service keeps what it decoded from the user's key and store files
// between requests; a file changed on disk is seen by the very next request.
// Files are rewritten in place (same inode, same size, within the same clock
// tick), the change a cache keyed on file times could miss. Judged by
// `openssl dgst -verify` and `openssl cms -verify`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sign_client.h"

namespace {

using signtest::Answer;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

class ChangedFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new testsupport::ScopedHome;
    user_ = new signtest::StoreUser;
    installed_ = user_->Install();
    service_ = new testsupport::SealhostProcess;
    started_ = installed_ && service_->Start();
  }
  static void TearDownTestSuite() {
    delete service_;
    delete user_;
    delete home_;
  }
  void SetUp() override {
    ASSERT_TRUE(installed_) << user_->error;
    ASSERT_TRUE(started_) << service_->Error();
    // Position 0 is the Sign User.
    ASSERT_EQ(signtest::ParseAnswers(Ask("/PelGetCertsListInfo", {{"CertStore", "MY"}})).size(), 5u);
    ASSERT_EQ(Ask("/PelSetCertsListInfoCache", {{"IsStore", "true"}}), "[{\"errorCode\":\"0\"}]");
  }

  std::string Ask(const std::string& path, const signtest::Params& params) {
    return signtest::Ask(*service_, scratch_, path, params);
  }
  // The SHA-1 of a PEM certificate's DER, upper-case hex.
  std::string Sha1Of(const std::string& pem) {
    std::string hex = RunCommand("openssl x509 -in " + ShellQuote(pem) + " -outform DER | openssl dgst -sha1 -r").output;
    hex = hex.substr(0, 40);
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
  }
  std::string DataHome() const { return std::getenv("XDG_DATA_HOME"); }
  // Whether a raw signature of `text` made with list position 0 verifies with `publicKey`.
  bool RawSignatureVerifies(const std::string& text, const std::string& publicKey) {
    const Answer answer = signtest::AskOne(*service_, scratch_, "/PelRawSign",
                                           {{"PlainText", text}, {"CertIndex", "0"}, {"DigestArithmetic", "SHA256"}});
    if (answer.count("signedData") == 0) return false;
    WriteFile(scratch_ / "text", text);
    WriteFile(scratch_ / "sig", signtest::FromBase64(signtest::Standard(answer.at("signedData"))));
    return RunCommand("openssl dgst -sha256 -verify " + ShellQuote(publicKey) + " -signature " +
                      ShellQuote(scratch_ / "sig") + " " + ShellQuote(scratch_ / "text"), {}, true)
               .output == "Verified OK\n";
  }
  // "/PelDetachedSign" with list position 0; the errorCode and, when signed,
  // whether `openssl cms -verify` accepts the package.
  std::string DetachedSign(const std::string& text) {
    const Answer answer = signtest::AskOne(*service_, scratch_, "/PelDetachedSign",
                                           {{"PortGrade", "2"}, {"PlainText", text}, {"CertIndex", "0"},
                                            {"DigestArithmetic", "SHA256"}});
    const std::string code = answer.count("errorCode") ? answer.at("errorCode") : "none";
    if (code != "0") return code;
    WriteFile(scratch_ / "p7.der", signtest::FromBase64(signtest::Standard(answer.at("signedData"))));
    WriteFile(scratch_ / "content", text);
    WriteFile(scratch_ / "chain.pem", ReadFile(user_->File("root.pem")) + ReadFile(user_->File("sub.pem")));
    const auto verified = RunCommand("openssl cms -verify -binary -inform DER -purpose any -in " +
                                     ShellQuote(scratch_ / "p7.der") + " -CAfile " + ShellQuote(scratch_ / "chain.pem") +
                                     " -content " + ShellQuote(scratch_ / "content") + " -out /dev/null 2>&1");
    return verified.exitCode == 0 ? "verified" : "signed, not verified: " + verified.output;
  }

  static testsupport::ScopedHome* home_;
  static signtest::StoreUser* user_;
  static testsupport::SealhostProcess* service_;
  static bool installed_;
  static bool started_;
  testsupport::TempDir scratch_;
};

testsupport::ScopedHome* ChangedFiles::home_ = nullptr;
signtest::StoreUser* ChangedFiles::user_ = nullptr;
testsupport::SealhostProcess* ChangedFiles::service_ = nullptr;
bool ChangedFiles::installed_ = false;
bool ChangedFiles::started_ = false;

TEST_F(ChangedFiles, ReplacedKeyFileSignsWithTheNewKeyAtOnce) {
  const std::string sha1 = Sha1Of(user_->File("sign.pem"));
  std::string container = "corvane-" + sha1.substr(0, 16);
  for (char& c : container) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string keyFile = DataHome() + "/corvane/capi/keys/rsa/" + container + "/signature.key";
  const std::string original = ReadFile(keyFile);
  ASSERT_GT(original.size(), 12u) << keyFile;

  // The key of another certificate of the user, as a container file: this
  // file's own header before that key's PKCS#8.
  ASSERT_EQ(RunCommand("openssl x509 -in " + ShellQuote(user_->File("sign.pem")) + " -noout -pubkey > " +
                       ShellQuote(scratch_ / "old.pub") + " && openssl x509 -in " +
                       ShellQuote(user_->File("exchange.pem")) + " -noout -pubkey > " + ShellQuote(scratch_ / "new.pub") +
                       " && openssl pkcs8 -topk8 -nocrypt -in " + ShellQuote(user_->File("exchange.key")) +
                       " -outform DER -out " + ShellQuote(scratch_ / "new.p8"))
                .exitCode, 0);
  const std::string replaced = original.substr(0, 12) + ReadFile(scratch_ / "new.p8");

  EXPECT_TRUE(RawSignatureVerifies("before", scratch_ / "old.pub"));
  EXPECT_EQ(DetachedSign("before"), "verified");
  WriteFile(keyFile, replaced);  // in place: same inode
  EXPECT_TRUE(RawSignatureVerifies("replaced", scratch_ / "new.pub"));
  // The package now carries a signature the certificate's key did not make.
  EXPECT_NE(DetachedSign("replaced"), "verified");
  WriteFile(keyFile, original);  // and back, in place again
  EXPECT_TRUE(RawSignatureVerifies("restored", scratch_ / "old.pub"));

  // A deleted key is gone for the next request.
  ASSERT_EQ(std::remove(keyFile.c_str()), 0);
  EXPECT_EQ(DetachedSign("deleted"), "-20031");
  WriteFile(keyFile, original);
  EXPECT_EQ(DetachedSign("recreated"), "verified");
}

TEST_F(ChangedFiles, DamagedOrRemovedStoreFileIsSeenAtOnce) {
  const std::string sha1 = Sha1Of(user_->File("sign.pem"));
  const std::string folder = DataHome() + "/corvane/capi/stores/MY";
  const std::string listing = RunCommand("ls " + ShellQuote(folder) + " | grep -F ." + sha1 + ".cer").output;
  ASSERT_FALSE(listing.empty()) << folder;
  const std::string certFile = folder + "/" + listing.substr(0, listing.find('\n'));
  const std::string original = ReadFile(certFile);
  ASSERT_FALSE(original.empty());

  std::string damaged = original;
  damaged[damaged.size() - 1] = static_cast<char>(damaged.back() ^ 0x01);  // the signature's last byte
  EXPECT_EQ(DetachedSign("intact"), "verified");
  WriteFile(certFile, damaged);  // in place: same inode, same size
  // The file no longer holds the certificate its name gives: the store hides
  // it, so the listed certificate is not found.
  EXPECT_EQ(DetachedSign("damaged"), "-20082");
  WriteFile(certFile, original);
  EXPECT_EQ(DetachedSign("repaired"), "verified");
  ASSERT_EQ(std::remove(certFile.c_str()), 0);
  EXPECT_EQ(DetachedSign("removed"), "-20082");
  WriteFile(certFile, original);
  EXPECT_EQ(DetachedSign("back"), "verified");
}

}  // namespace
