// Enveloped forms through the running service. Forms sealed by
// "/PelFormFileEncryptedEnvelop" and "/PelFormFileEncryptedSignEnvelop" open
// with `openssl cms -decrypt` (and `openssl cms -verify`) into a packet equal
// byte for byte to the one form_packet.py builds from the packet layout and
// the same files; packets built by that script and enveloped by `openssl cms
// -encrypt` (signed by `openssl cms -sign` first for the signed form) open
// through "/PelFormFileDecryptedEnvelop" and "/PelFormFileDecryptedSignEnvelop",
// the files landing in the cache folder byte for byte. The DefaultDN forms of
// form sealing pick their certificates by name and seal the same packet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sign_client.h"
#include "store_service_suite.h"

namespace {

using signtest::Answer;
using signtest::Code;
using signtest::FormRecord;
using signtest::Params;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

constexpr char kAes128[] = "2.16.840.1.101.3.4.1.2";

class FormEnvelopes : public signtest::StoreServiceSuite<FormEnvelopes> {
 protected:
  void SetUp() override {
    StoreServiceSuite::SetUp();
    if (HasFatalFailure()) return;
    // Positions: 0 Sign User, 1 Exchange User, 2 SM2 User, 3 Expired, 4 Revoked, 5 Address Book Peer.
    ASSERT_EQ(signtest::ParseAnswers(Ask("/PelGetCertsListInfo", {{"CertStore", "MY,AddressBook"}})).size(), 6u);
    ASSERT_EQ(Ask("/PelSetCertsListInfoCache", {{"IsStore", "true"}}), "[{\"errorCode\":\"0\"}]");
    std::string binary(120000, '\0');
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 17 + i / 300);
    WriteFile(files_ / "scan.bin", binary);
    WriteFile(files_ / "note.txt", "a note");
  }

  static std::string CacheDir() { return std::string(std::getenv("XDG_CONFIG_HOME")) + "/corvane/cache"; }
  std::string ScriptPacket(const std::string& args) {
    const auto result = RunCommand("python3 " + ShellQuote(testsupport::SourceDir() + "/tests/operations_sign/form_packet.py") + " " + args);
    EXPECT_EQ(result.exitCode, 0);
    return result.output;
  }
  // `openssl cms -decrypt` of an "envelopedMsg" with a user's key.
  std::string OpensslDecrypt(const std::string& envelopedMsg, const std::string& user = "exchange") {
    WriteFile(scratch_ / "env.der", signtest::FromBase64(signtest::Standard(envelopedMsg)));
    const auto result = RunCommand("openssl cms -decrypt -binary -inform DER -in " + ShellQuote(scratch_ / "env.der") + " -recip " +
                                       ShellQuote(user_->File(user + ".pem")) + " -inkey " + ShellQuote(user_->File(user + ".key")) +
                                       " -out " + ShellQuote(scratch_ / "opened") + " 2>&1");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return ReadFile(scratch_ / "opened");
  }
  // `openssl cms -encrypt` (AES-256) of `content` for the Exchange User, URL-safe Base64.
  std::string OpensslEnvelope(const std::string& content) {
    WriteFile(scratch_ / "content", content);
    const auto result = RunCommand("openssl cms -encrypt -binary -aes256 -outform DER -in " + ShellQuote(scratch_ / "content") + " -out " +
                                       ShellQuote(scratch_ / "theirs.der") + " " + ShellQuote(user_->File("exchange.pem")) + " 2>&1");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return signtest::UrlSafe(signtest::Base64Of(ReadFile(scratch_ / "theirs.der")));
  }
  std::string FormText() {
    return FormRecord(1, "value \xe5\x80\xbc") + FormRecord(2, files_ / "scan.bin") + FormRecord(2, files_ / "note.txt");
  }
  std::string ExpectedPacket() {
    return ScriptPacket("--item " + testsupport::ToHex("value \xe5\x80\xbc") + " --file " + ShellQuote(files_ / "scan.bin") + " --file " +
                        ShellQuote(files_ / "note.txt"));
  }
  void ExpectCachedFiles() {
    EXPECT_EQ(ReadFile(CacheDir() + "/scan.bin"), ReadFile(files_ / "scan.bin"));
    EXPECT_EQ(ReadFile(CacheDir() + "/note.txt"), "a note");
  }

  testsupport::PageFilesDir files_;
};


TEST_F(FormEnvelopes, EnvelopedFormsOpenWithOpensslIntoTheScriptsPacket) {
  const std::string expected = ExpectedPacket();
  ASSERT_FALSE(expected.empty());
  const Answer plain = AskOne("/PelFormFileEncryptedEnvelop", {{"PlainText", FormText()}, {"CertIndex", "1"}, {"SymmetryArithmetic", kAes128}});
  ASSERT_EQ(Code(plain), "0");
  EXPECT_EQ(OpensslDecrypt(plain.at("envelopedMsg")), expected);

  const Answer sealed = AskOne("/PelFormFileEncryptedSignEnvelop", {{"PlainText", FormText()}, {"SignCertIndex", "0"}, {"EncryptCertIndex", "5"},
                                                                     {"DigestArithmetic", "SHA256"}, {"SymmetryArithmetic", kAes128}});
  ASSERT_EQ(Code(sealed), "0");
  WriteFile(scratch_ / "signed.der", OpensslDecrypt(sealed.at("envelopedMsg"), "peer"));
  WriteFile(scratch_ / "chain.pem", ReadFile(user_->File("root.pem")) + ReadFile(user_->File("sub.pem")));
  const auto verified = RunCommand("openssl cms -verify -binary -inform DER -in " + ShellQuote(scratch_ / "signed.der") + " -CAfile " +
                                       ShellQuote(scratch_ / "chain.pem") + " -purpose any -out " + ShellQuote(scratch_ / "content") + " 2>&1");
  EXPECT_EQ(verified.exitCode, 0) << verified.output;
  EXPECT_EQ(ReadFile(scratch_ / "content"), expected);

  // And back through the service (the plain envelope, whose recipient key is in MY).
  const Answer opened = AskOne("/PelFormFileDecryptedEnvelop", {{"envelopedMsg", plain.at("envelopedMsg")}});
  ASSERT_EQ(Code(opened), "0");
  EXPECT_EQ(signtest::DecodeTwice(opened.at("EncryptcertDN")).rfind("CN=Exchange User", 0), 0u);
  ExpectCachedFiles();
  // A missing file is reported before anything is enveloped.
  EXPECT_EQ(Code(AskOne("/PelFormFileEncryptedEnvelop",
                        {{"PlainText", FormRecord(2, files_ / "missing")}, {"CertIndex", "1"}, {"SymmetryArithmetic", kAes128}})),
            "-20089");
}

TEST_F(FormEnvelopes, OpensslEnvelopesOfScriptPacketsOpenIntoTheCacheFolder) {
  const std::string packet = ExpectedPacket();
  const std::string body = Ask("/PelFormFileDecryptedEnvelop", {{"envelopedMsg", OpensslEnvelope(packet)}});
  const std::vector<Answer> answers = signtest::ParseAnswers(body);
  ASSERT_EQ(answers.size(), 1u) << body;
  EXPECT_EQ(Code(answers[0]), "0");
  EXPECT_LT(body.find("\"FileNameTotal\""), body.find("\"EncryptcertDN\""));
  std::vector<std::string> names;
  for (const Answer& item : signtest::ParseAnswers(signtest::DecodeTwice(answers[0].at("FileNameTotal")))) {
    names.push_back(signtest::DecodeTwice(item.at("FileNameValue")));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"scan.bin", "note.txt"}));
  ExpectCachedFiles();

  // Signed by openssl, then enveloped by openssl.
  WriteFile(scratch_ / "packet", packet);
  const auto signedPacket = RunCommand("openssl cms -sign -binary -nodetach -md sha256 -signer " + ShellQuote(user_->File("sign.pem")) +
                                           " -inkey " + ShellQuote(user_->File("sign.key")) + " -certfile " + ShellQuote(user_->File("sub.pem")) +
                                           " -in " + ShellQuote(scratch_ / "packet") + " -outform DER -out " + ShellQuote(scratch_ / "signed.der") + " 2>&1");
  ASSERT_EQ(signedPacket.exitCode, 0) << signedPacket.output;
  RunCommand("rm -f " + ShellQuote(CacheDir() + "/scan.bin") + " " + ShellQuote(CacheDir() + "/note.txt"));
  const Answer opened = AskOne("/PelFormFileDecryptedSignEnvelop", {{"envelopedMsg", OpensslEnvelope(ReadFile(scratch_ / "signed.der"))}});
  ASSERT_EQ(Code(opened), "0");
  EXPECT_EQ(signtest::DecodeTwice(opened.at("SigncertDN")).rfind("CN=Sign User", 0), 0u);
  EXPECT_EQ(signtest::DecodeTwice(opened.at("EncryptcertDN")).rfind("CN=Exchange User", 0), 0u);
  ExpectCachedFiles();
  // An envelope of text that is no packet.
  EXPECT_EQ(Ask("/PelFormFileDecryptedEnvelop", {{"envelopedMsg", OpensslEnvelope("just text")}}), "[{\"errorCode\":\"-20006\"}]");
}

// "/PelFormFileSignDefaultDN", "/PelFormFileEncryptedEnvelopDefaultDN" and
// "/PelFormFileEncryptedSignEnvelopDefaultDN": the certificates chosen by
// name, the packet sealed as by the base operations; openssl verifies and
// opens each answer into the script's packet. A name that picks no
// certificate seals nothing.
TEST_F(FormEnvelopes, DefaultDnFormsSealForTheNamedCertificates) {
  const std::string expected = ExpectedPacket();
  ASSERT_FALSE(expected.empty());
  WriteFile(scratch_ / "chain.pem", ReadFile(user_->File("root.pem")) + ReadFile(user_->File("sub.pem")));
  const auto verifiedContent = [&](const std::string& der) {
    WriteFile(scratch_ / "signed.der", der);
    const auto verified = RunCommand("openssl cms -verify -binary -inform DER -in " + ShellQuote(scratch_ / "signed.der") +
                                     " -CAfile " + ShellQuote(scratch_ / "chain.pem") + " -purpose any -out " +
                                     ShellQuote(scratch_ / "content") + " 2>&1");
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
    EXPECT_NE(RunCommand("openssl cms -cmsout -print -inform DER -in " + ShellQuote(scratch_ / "signed.der")).output.find("CN=Sign User"),
              std::string::npos);
    return ReadFile(scratch_ / "content");
  };

  const Params signByName = {{"PortGrade", "2"}, {"CertStoreType", "1"}, {"CertStore", "MY"}, {"defultDN", "CN=Sign User"},
                             {"PlainText", FormText()}, {"DigestArithmetic", "SHA256"}};
  const Answer signed_ = AskOne("/PelFormFileSignDefaultDN", signByName);
  ASSERT_EQ(Code(signed_), "0");
  EXPECT_EQ(verifiedContent(signtest::FromBase64(signtest::Standard(signed_.at("signedData")))), expected);

  const Answer enveloped = AskOne("/PelFormFileEncryptedEnvelopDefaultDN", {{"PlainText", FormText()}, {"SymmetryArithmetic", kAes128},
                                                                             {"CertStore", "AddressBook"}, {"defultDN", "Peer"}});
  ASSERT_EQ(Code(enveloped), "0");
  EXPECT_EQ(OpensslDecrypt(enveloped.at("envelopedMsg"), "peer"), expected);

  const Answer sealed = AskOne("/PelFormFileEncryptedSignEnvelopDefaultDN",
                               {{"PlainText", FormText()}, {"DigestArithmetic", "SHA256"}, {"SymmetryArithmetic", kAes128},
                                {"CertStore", "MY"}, {"defultDNSign", "Sign User"}, {"CertStore1", "AddressBook"}, {"defultDNEncrypt", "Peer"}});
  ASSERT_EQ(Code(sealed), "0");
  EXPECT_EQ(verifiedContent(OpensslDecrypt(sealed.at("envelopedMsg"), "peer")), expected);

  // Names that pick no certificate, and a missing name.
  struct Refusal {
    const char* path;
    Params params;
    const char* code;
  } refusals[] = {
      {"/PelFormFileSignDefaultDN", {{"PortGrade", "2"}, {"CertStoreType", "1"}, {"CertStore", "MY"}, {"defultDN", "Nobody"},
                                     {"PlainText", FormText()}, {"DigestArithmetic", "SHA256"}}, "-20005"},
      {"/PelFormFileEncryptedEnvelopDefaultDN", {{"PlainText", FormText()}, {"SymmetryArithmetic", kAes128}, {"CertStore", "AddressBook"},
                                                 {"defultDN", "Nobody"}}, "-20005"},
      {"/PelFormFileEncryptedSignEnvelopDefaultDN", {{"PlainText", FormText()}, {"DigestArithmetic", "SHA256"}, {"SymmetryArithmetic", kAes128},
                                                     {"CertStore", "MY"}, {"defultDNSign", "Sign User"}, {"CertStore1", "AddressBook"},
                                                     {"defultDNEncrypt", "Nobody"}}, "-20005"},
      {"/PelFormFileEncryptedEnvelopDefaultDN", {{"PlainText", FormText()}, {"SymmetryArithmetic", kAes128}, {"CertStore", "AddressBook"}},
       "-20001"},
  };
  for (const Refusal& r : refusals) {
    const std::vector<Answer> answers = signtest::ParseAnswers(Ask(r.path, r.params));
    ASSERT_EQ(answers.size(), 1u) << r.path;
    EXPECT_EQ(answers[0], (Answer{{"errorCode", r.code}})) << r.path;
  }
}

}  // namespace
