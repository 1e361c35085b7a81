// The DefaultDN operations through the running service: the certificate
// picked by its name, as one table of stores, names, key usage, the store
// choice of "CertStoreType" and the two-certificate form; each signature,
// envelope and signed envelope judged by openssl.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sign_client.h"
#include "store_service_suite.h"

namespace {

using signtest::Answer;
using signtest::Params;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

const std::string kText = "DefaultDN text: a+b=c&d 100%";
const char kAes[] = "2.16.840.1.101.3.4.1.2";

// What a successful answer must pass.
enum class Judge { kNone, kDetached, kAttached, kSm2Attached, kRaw, kRawVerified, kEnvelopePeer, kSignedEnvelopePeer };

class DefaultDn : public signtest::StoreServiceSuite<DefaultDn> {
 public:
  static bool InstallUser(signtest::StoreUser& user) { return user.Install() && user.InstallExtras(); }

 protected:
  void SetUp() override {
    StoreServiceSuite::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Ask("/PelSetCertsListInfoCache", {{"IsStore", "true"}}), "[{\"errorCode\":\"0\"}]");
  }

  std::string Code(const Answer& answer) { return answer.count("errorCode") ? answer.at("errorCode") : "none"; }
  std::string Der(const std::string& urlSafe) { return signtest::FromBase64(signtest::Standard(urlSafe)); }
  std::string Chain() {
    WriteFile(scratch_ / "chain.pem", ReadFile(user_->File("root.pem")) + ReadFile(user_->File("sub.pem")));
    return scratch_ / "chain.pem";
  }
  bool Succeeds(const std::string& command) {
    const auto result = RunCommand(command + " 2>&1");
    if (result.exitCode != 0) ADD_FAILURE() << command << "\n" << result.output;
    return result.exitCode == 0;
  }
  // openssl cms -verify of DER SignedData (detached: against kText).
  bool CmsVerifies(const std::string& der, bool detached) {
    WriteFile(scratch_ / "p7.der", der);
    WriteFile(scratch_ / "text", kText);
    return Succeeds("openssl cms -verify -binary -inform DER -in " + ShellQuote(scratch_ / "p7.der") + " -CAfile " +
                    ShellQuote(Chain()) + " -purpose any" +
                    (detached ? " -content " + ShellQuote(scratch_ / "text") : std::string()) + " -out " +
                    ShellQuote(scratch_ / "out")) &&
           ReadFile(scratch_ / "out") == kText;
  }
  // The SM2 signature of a GM/T SignedData over kText, by openssl pkeyutl.
  bool Sm2Verifies(const std::string& der, const std::string& certificate) {
    WriteFile(scratch_ / "sm2.der", der);
    const std::string parsed = RunCommand("openssl asn1parse -inform DER -in " + ShellQuote(scratch_ / "sm2.der")).output;
    const size_t hexAt = parsed.rfind("[HEX DUMP]:");
    if (parsed.find("1.2.156.10197.6.1.4.2.2") == std::string::npos || hexAt == std::string::npos) {
      ADD_FAILURE() << parsed;
      return false;
    }
    std::string signatureHex = parsed.substr(hexAt + 11);
    signatureHex = signatureHex.substr(0, signatureHex.find('\n'));
    WriteFile(scratch_ / "sig.der", testsupport::FromHex(signatureHex));
    WriteFile(scratch_ / "text", kText);
    return Succeeds("openssl x509 -in " + ShellQuote(user_->File(certificate)) + " -noout -pubkey > " +
                    ShellQuote(scratch_ / "pub.pem")) &&
           Succeeds("openssl pkeyutl -verify -rawin -digest sm3 -pkeyopt distid:1234567812345678 -pubin -inkey " +
                    ShellQuote(scratch_ / "pub.pem") + " -in " + ShellQuote(scratch_ / "text") + " -sigfile " +
                    ShellQuote(scratch_ / "sig.der"));
  }
  // A raw signature of the Sign User over kText (ASCII, the same in GBK).
  bool RawVerifies(const std::string& signature) {
    WriteFile(scratch_ / "sig", signature);
    WriteFile(scratch_ / "text", kText);
    return Succeeds("openssl x509 -in " + ShellQuote(user_->File("sign.pem")) + " -noout -pubkey > " +
                    ShellQuote(scratch_ / "pub.pem")) &&
           Succeeds("openssl dgst -sha256 -verify " + ShellQuote(scratch_ / "pub.pem") + " -signature " +
                    ShellQuote(scratch_ / "sig") + " " + ShellQuote(scratch_ / "text"));
  }
  std::string OpenForPeer(const std::string& envelope) {
    WriteFile(scratch_ / "env.der", envelope);
    if (!Succeeds("openssl cms -decrypt -binary -inform DER -in " + ShellQuote(scratch_ / "env.der") + " -recip " +
                  ShellQuote(user_->File("peer.pem")) + " -inkey " + ShellQuote(user_->File("peer.key")) + " -out " +
                  ShellQuote(scratch_ / "opened"))) {
      return "";
    }
    return ReadFile(scratch_ / "opened");
  }
  // The peer's raw SHA-256 signature of kText, as a page sends it.
  std::string PeerSignature() {
    WriteFile(scratch_ / "text", kText);
    EXPECT_TRUE(Succeeds("openssl dgst -sha256 -sign " + ShellQuote(user_->File("peer.key")) + " -out " +
                         ShellQuote(scratch_ / "peer.sig") + " " + ShellQuote(scratch_ / "text")));
    return signtest::UrlSafe(signtest::Base64Of(ReadFile(scratch_ / "peer.sig")));
  }
  void Check(const Answer& answer, Judge judge) {
    switch (judge) {
      case Judge::kNone:
      case Judge::kRawVerified:
        return;
      case Judge::kDetached:
        EXPECT_TRUE(CmsVerifies(Der(answer.at("signedData")), true));
        return;
      case Judge::kAttached:
        EXPECT_TRUE(CmsVerifies(Der(answer.at("signedData")), false));
        return;
      case Judge::kSm2Attached:
        EXPECT_TRUE(Sm2Verifies(Der(answer.at("signedData")), "sm2only.pem"));
        return;
      case Judge::kRaw:
        EXPECT_TRUE(RawVerifies(Der(answer.at("signedData"))));
        return;
      case Judge::kEnvelopePeer:
        EXPECT_EQ(OpenForPeer(Der(answer.at("envelopedMsg"))), kText);
        return;
      case Judge::kSignedEnvelopePeer:
        EXPECT_TRUE(CmsVerifies(OpenForPeer(Der(answer.at("envelopedMsg"))), false));
        return;
    }
  }
  // How many certificates the list holds now (CertInfoData by position).
  size_t ListedCount() {
    size_t n = 0;
    while (n < 20 && !AskOne("/PelGetCertInfoForIndex", {{"CertIndex", std::to_string(n)}})["CertInfoData"].empty()) ++n;
    return n;
  }
  std::string ListedSubject(size_t index) {
    const std::string base64 = AskOne("/PelGetCertInfoForIndex", {{"CertIndex", std::to_string(index)}})["CertInfoData"];
    WriteFile(scratch_ / "listed.der", signtest::FromBase64(base64));
    return RunCommand("openssl x509 -inform DER -in " + ShellQuote(scratch_ / "listed.der") + " -noout -subject -nameopt RFC2253").output;
  }

};


TEST_F(DefaultDn, SingleCertificateSelection) {
  const Params sign = {{"PlainText", kText}, {"DigestArithmetic", "SHA256"}};
  const auto with = [](Params base, const Params& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  const std::string peerSignature = PeerSignature();
  const std::string document = scratch_ / "document.txt";
  WriteFile(document, kText);
  struct Case {
    const char* what;
    const char* path;
    Params params;
    const char* code;
    Judge judge;
  } cases[] = {
      {"no match", "/PelDetachedSignDefaultDN", with(sign, {{"PortGrade", "2"}, {"CertStoreType", "1"}, {"CertStore", "MY"}, {"defultDN", "Nobody"}}), "-20005", Judge::kNone},
      {"one match, detached", "/PelDetachedSignDefaultDN", with(sign, {{"PortGrade", "2"}, {"CertStoreType", "1"}, {"CertStore", "MY"}, {"defultDN", "CN=Sign User"}}), "0", Judge::kDetached},
      {"one match, attached, PortGrade 1", "/PelAttachedSignDefaultDN", with(sign, {{"PortGrade", "1"}, {"CertStore", "MY"}, {"defultDN", "O=Corvane Test,CN=Exchange User"}}), "0", Judge::kAttached},
      {"several matches", "/PelAttachedSignDefaultDN", with(sign, {{"PortGrade", "1"}, {"CertStore", "MY"}, {"defultDN", "User"}}), "-20005", Judge::kNone},
      {"several, one with a key", "/PelRawSignDefaultDN", with(sign, {{"CertStore", "MY,AddressBook"}, {"defultDN", "Sign User|Peer"}}), "-20005", Judge::kNone},
      {"narrowed by Keyspec", "/PelRawSignDefaultDN", with(sign, {{"CertStore", "MY,AddressBook"}, {"defultDN", "Sign User|Peer"}, {"Keyspec", "2"}}), "0", Judge::kRaw},
      {"narrowed by issuer and serial", "/PelRawSignDefaultDN", with(sign, {{"CertStore", "MY,AddressBook"}, {"defultDN", "Sign User|Peer"}, {"IssuerDN", "Sub CA"}, {"CertSN", "1A2B3C4D5E"}}), "0", Judge::kRaw},
      {"signing needs a key", "/PelDetachedSignDefaultDN", with(sign, {{"PortGrade", "2"}, {"CertStoreType", "1"}, {"CertStore", "AddressBook"}, {"defultDN", "Peer"}}), "-20005", Judge::kNone},
      {"envelope for MY: has a key", "/PelEncryptedEnvelopDefaultDN", {{"PlainText", kText}, {"SymmetryArithmetic", kAes}, {"CertStore", "MY"}, {"defultDN", "Exchange User"}}, "-20005", Judge::kNone},
      {"envelope for the address book", "/PelEncryptedEnvelopDefaultDN", {{"PlainText", kText}, {"SymmetryArithmetic", kAes}, {"CertStore", "AddressBook"}, {"defultDN", "Peer"}}, "0", Judge::kEnvelopePeer},
      {"raw verify with a keyless certificate", "/PelRawVerifyDefaultDN", {{"PlainText", kText}, {"DigestArithmetic", "SHA256"}, {"signedMsg", peerSignature}, {"CertStore", "AddressBook"}, {"defultDN", "Peer"}}, "0", Judge::kRawVerified},
      {"raw verify of MY: has a key", "/PelRawVerifyDefaultDN", {{"PlainText", kText}, {"DigestArithmetic", "SHA256"}, {"signedMsg", peerSignature}, {"CertStore", "MY"}, {"defultDN", "Sign User"}}, "-20005", Judge::kNone},
      {"big file, detached", "/PelBigFileDetachedSignDefaultDN", {{"FilePathName", document}, {"DigestArithmetic", "2.16.840.1.101.3.4.2.1"}, {"CertStore", "MY"}, {"defultDN", "Sign User"}}, "0", Judge::kDetached},
      {"big file, several", "/PelBigFileDetachedSignDefaultDN", {{"FilePathName", document}, {"DigestArithmetic", "2.16.840.1.101.3.4.2.1"}, {"CertStore", "MY"}, {"defultDN", "User"}}, "-20005", Judge::kNone},
      {"no CertStore", "/PelDetachedSignDefaultDN", with(sign, {{"PortGrade", "2"}, {"CertStoreType", "1"}, {"defultDN", "Sign User"}}), "-20001", Judge::kNone},
      {"PortGrade 2 without CertStoreType", "/PelDetachedSignDefaultDN", with(sign, {{"PortGrade", "2"}, {"CertStore", "MY"}, {"defultDN", "Sign User"}}), "-20084", Judge::kNone},
      {"no defultDN", "/PelRawSignDefaultDN", with(sign, {{"CertStore", "MY"}}), "-20001", Judge::kNone},
      {"the page's CertIndex stays", "/PelDetachedSignDefaultDN", with(sign, {{"PortGrade", "2"}, {"CertStoreType", "1"}, {"CertStore", "MY"}, {"defultDN", "Sign User"}, {"CertIndex", "1"}}), "-20082", Judge::kNone},
      {"the page's CertIndex 0", "/PelDetachedSignDefaultDN", with(sign, {{"PortGrade", "2"}, {"CertStoreType", "1"}, {"CertStore", "MY"}, {"defultDN", "Sign User"}, {"CertIndex", "0"}}), "0", Judge::kDetached},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Answer> answers = signtest::ParseAnswers(Ask(c.path, c.params));
    ASSERT_EQ(answers.size(), 1u);
    const Answer& answer = answers[0];
    ASSERT_EQ(Code(answer), c.code);
    if (std::string(c.code) == "0") {
      Check(answer, c.judge);
      EXPECT_EQ(ListedCount(), 1u) << "the list holds the one selected certificate";
    } else {
      EXPECT_EQ(answer.size(), 1u) << "nothing but the code";
    }
  }
}

TEST_F(DefaultDn, StoreChoiceByCertStoreType) {
  struct Case {
    const char* what;
    const char* dn;
    const char* type;
    bool withCertStore;
    const char* code;
    Judge judge;
  } cases[] = {
      {"1: only CertStore", "SM2 Store User", "1", true, "-20005", Judge::kNone},
      {"2: only CertStoreSM2", "SM2 Store User", "2", true, "0", Judge::kSm2Attached},
      {"2: not in CertStoreSM2", "Sign User", "2", true, "-20005", Judge::kNone},
      {"2: no CertStore to replace", "SM2 Store User", "2", false, "-20001", Judge::kNone},
      {"3: found on the second attempt", "SM2 Store User", "3", true, "0", Judge::kSm2Attached},
      {"3: found on the first attempt", "Sign User", "3", true, "0", Judge::kAttached},
      {"3: found nowhere", "Nobody", "3", true, "-20005", Judge::kNone},
      {"4: found in CertStoreSM2 first", "SM2 Store User", "4", true, "0", Judge::kSm2Attached},
      {"4: back to CertStore", "Sign User", "4", true, "0", Judge::kAttached},
      {"5: no such choice", "Sign User", "5", true, "-20084", Judge::kNone},
      {"empty: no such choice", "Sign User", "", true, "-20084", Judge::kNone},
      {"no defultDN", "", "1", true, "-20001", Judge::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Params params = {{"PortGrade", "2"}, {"PlainText", kText}, {"DigestArithmetic", "SHA256"}, {"defultDN", c.dn},
                     {"CertStoreType", c.type}, {"CertStoreSM2", "SM2STORE"}};
    if (c.withCertStore) params.emplace_back("CertStore", "MY");
    const std::vector<Answer> answers = signtest::ParseAnswers(Ask("/PelAttachedSignDefaultDN", params));
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(Code(answers[0]), c.code);
    if (std::string(c.code) == "0") {
      Check(answers[0], c.judge);
    } else {
      EXPECT_EQ(answers[0].size(), 1u);
    }
  }
  // Without "PortGrade" 2 the store choice does not apply: "CertStore" alone.
  EXPECT_EQ(Code(AskOne("/PelAttachedSignDefaultDN", {{"PortGrade", "1"}, {"PlainText", kText}, {"DigestArithmetic", "SHA256"},
                                                      {"defultDN", "SM2 Store User"}, {"CertStoreType", "2"},
                                                      {"CertStoreSM2", "SM2STORE"}, {"CertStore", "MY"}})),
            "-20005");
}

TEST_F(DefaultDn, TwoCertificateForm) {
  const Params base = {{"PlainText", kText}, {"DigestArithmetic", "SHA256"}, {"SymmetryArithmetic", kAes}};
  struct Case {
    const char* what;
    Params params;
    const char* code;
  } cases[] = {
      {"one each", {{"CertStore", "MY"}, {"defultDNSign", "Sign User"}, {"CertStore1", "AddressBook"}, {"defultDNEncrypt", "Peer"}}, "0"},
      {"Keyspec 2 fits", {{"CertStore", "MY"}, {"defultDNSign", "Sign User"}, {"CertStore1", "AddressBook"}, {"defultDNEncrypt", "Peer"}, {"Keyspec", "2"}}, "0"},
      {"Keyspec 1 does not", {{"CertStore", "MY"}, {"defultDNSign", "Sign User"}, {"CertStore1", "AddressBook"}, {"defultDNEncrypt", "Peer"}, {"Keyspec", "1"}}, "-20005"},
      {"several signers", {{"CertStore", "MY"}, {"defultDNSign", "User"}, {"CertStore1", "AddressBook"}, {"defultDNEncrypt", "Peer"}}, "-20005"},
      {"no recipient", {{"CertStore", "MY"}, {"defultDNSign", "Sign User"}, {"CertStore1", "AddressBook"}, {"defultDNEncrypt", "Nobody"}}, "-20005"},
      {"recipient with a key in MY", {{"CertStore", "MY"}, {"defultDNSign", "Sign User"}, {"CertStore1", "MY"}, {"defultDNEncrypt", "Exchange User"}}, "-20082"},
      {"no CertStore1", {{"CertStore", "MY"}, {"defultDNSign", "Sign User"}, {"defultDNEncrypt", "Peer"}}, "-20001"},
      {"no defultDNSign", {{"CertStore", "MY"}, {"CertStore1", "AddressBook"}, {"defultDNEncrypt", "Peer"}}, "-20001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Params params = base;
    params.insert(params.end(), c.params.begin(), c.params.end());
    const std::vector<Answer> answers = signtest::ParseAnswers(Ask("/PelEncryptedSignEnvelopDefaultDN", params));
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(Code(answers[0]), c.code);
    if (std::string(c.code) != "0") {
      EXPECT_EQ(answers[0].size(), 1u);
      continue;
    }
    Check(answers[0], Judge::kSignedEnvelopePeer);
    // The list holds the two: the signer at 0, the recipient at 1.
    EXPECT_EQ(ListedCount(), 2u);
    EXPECT_NE(ListedSubject(0).find("CN=Sign User"), std::string::npos);
    EXPECT_NE(ListedSubject(1).find("CN=Address Book Peer"), std::string::npos);
  }
}

}  // namespace
