// The service keeps what it decoded from the user's key and store files
// between requests; a file changed on disk is seen by the very next request.
// Files are rewritten in place (same inode, same size, within the same clock
// tick), the change a cache keyed on file times could miss; and, once the
// files have settled (their times older than the margin within which they
// are always read again), rewritten in place or changed by another process
// (corvane-certmgr), the changes the files' and the folder's times must tell.
// Judged by `openssl dgst -verify` and `openssl cms -verify`.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "sign_client.h"
#include "store_service_suite.h"

namespace {

using signtest::Answer;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

class ChangedFiles : public signtest::StoreServiceSuite<ChangedFiles> {
 protected:
  void SetUp() override {
    StoreServiceSuite::SetUp();
    if (HasFatalFailure()) return;
    KeepTheUsersList();
  }

  // The SHA-1 of a PEM certificate's DER, upper-case hex.
  std::string Sha1Of(const std::string& pem) {
    std::string hex = RunCommand("openssl x509 -in " + ShellQuote(pem) + " -outform DER | openssl dgst -sha1 -r").output;
    hex = hex.substr(0, 40);
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
  }
  std::string DataHome() const { return std::getenv("XDG_DATA_HOME"); }
  std::string StoreFolder() const { return DataHome() + "/corvane/capi/stores/MY"; }
  // The store file "<position>.<SHA-1>.<suffix>" of a PEM certificate.
  std::string StoreFile(const std::string& pem, const std::string& suffix) {
    const std::string listing =
        RunCommand("ls " + ShellQuote(StoreFolder()) + " | grep -F ." + Sha1Of(pem) + "." + suffix).output;
    return listing.empty() ? std::string() : StoreFolder() + "/" + listing.substr(0, listing.find('\n'));
  }
  std::string KeyFileOf(const std::string& pem) {
    std::string container = "corvane-" + Sha1Of(pem).substr(0, 16);
    for (char& c : container) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return DataHome() + "/corvane/capi/keys/rsa/" + container + "/signature.key";
  }
  // Waits until every file written so far is older than the margin within
  // which the service reads a file again whatever its times say, and signs
  // twice: the first request takes the files as settled, the second trusts
  // their times alone. `expected`: the errorCode both give.
  void SettleAndSign(const std::string& expected = "0") {
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    for (int i = 0; i < 2; ++i) {
      const Answer answer = signtest::AskOne(*service_, scratch_, "/PelDetachedSign",
                                             {{"PortGrade", "2"}, {"PlainText", "settled"}, {"CertIndex", "0"},
                                              {"DigestArithmetic", "SHA256"}});
      EXPECT_EQ(answer.count("errorCode") ? answer.at("errorCode") : "none", expected);
    }
  }
  // `file` with the byte at `at` changed, written in place (same inode, same size).
  static void DamageInPlace(const std::string& file, size_t at) {
    std::string bytes = ReadFile(file);
    ASSERT_LT(at, bytes.size()) << file;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    WriteFile(file, bytes);
  }
  size_t ListedInMy() { return signtest::ParseAnswers(Ask("/PelGetCertsListInfo", {{"CertStore", "MY"}})).size(); }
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

};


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

TEST_F(ChangedFiles, SettledFilesRewrittenInPlaceAreSeenAtOnce) {
  const std::string keyFile = KeyFileOf(user_->File("sign.pem"));
  const std::string certFile = StoreFile(user_->File("sign.pem"), "cer");
  const std::string propFile = StoreFile(user_->File("sign.pem"), "prop");
  ASSERT_FALSE(certFile.empty());
  ASSERT_FALSE(propFile.empty());
  const std::string key = ReadFile(keyFile);
  const std::string cert = ReadFile(certFile);
  const std::string properties = ReadFile(propFile);

  // The key file's magic: no longer a key file, so there is no key to sign with.
  SettleAndSign();
  DamageInPlace(keyFile, 0);
  EXPECT_EQ(DetachedSign("key damaged"), "-20031");
  WriteFile(keyFile, key);
  EXPECT_EQ(DetachedSign("key repaired"), "verified");

  // The certificate's last signature byte: the store hides the file.
  SettleAndSign();
  DamageInPlace(certFile, cert.size() - 1);
  EXPECT_EQ(DetachedSign("certificate damaged"), "-20082");
  WriteFile(certFile, cert);
  EXPECT_EQ(DetachedSign("certificate repaired"), "verified");

  // The properties file's magic: the certificate loses its key-provider property.
  SettleAndSign();
  DamageInPlace(propFile, 0);
  EXPECT_NE(DetachedSign("properties damaged"), "verified");
  WriteFile(propFile, properties);
  EXPECT_EQ(DetachedSign("properties repaired"), "verified");
}

TEST_F(ChangedFiles, SettledStoreChangedByAnotherProcessIsSeenAtOnce) {
  const std::string certmgr = ShellQuote(testsupport::BinDir() + "/corvane-certmgr");
  SettleAndSign();
  ASSERT_EQ(ListedInMy(), 5u);
  ASSERT_EQ(RunCommand(certmgr + " delete --sha1 " + Sha1Of(user_->File("revoked.pem"))).exitCode, 0);
  EXPECT_EQ(ListedInMy(), 4u);
  EXPECT_EQ(DetachedSign("one certificate fewer"), "verified");

  SettleAndSign();
  ASSERT_EQ(RunCommand(certmgr + " import --key " + ShellQuote(user_->File("revoked.key")) + " --key-spec signature " +
                       ShellQuote(user_->File("revoked.pem"))).exitCode, 0);
  EXPECT_EQ(ListedInMy(), 5u);

  // The signer's file is moved out of the folder and back: the same inode
  // under the same name, only the folder's times tell.
  SettleAndSign();
  const std::string certFile = StoreFile(user_->File("sign.pem"), "cer");
  ASSERT_FALSE(certFile.empty());
  const std::string aside = StoreFolder() + "/../signer-aside";
  ASSERT_EQ(std::rename(certFile.c_str(), aside.c_str()), 0);
  EXPECT_EQ(DetachedSign("signer moved away"), "-20082");
  SettleAndSign("-20082");  // the store without the signer settles
  ASSERT_EQ(std::rename(aside.c_str(), certFile.c_str()), 0);
  EXPECT_EQ(DetachedSign("signer moved back"), "verified");
}

}  // namespace
