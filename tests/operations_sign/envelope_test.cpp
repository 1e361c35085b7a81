// Digital envelopes and signed envelopes through the running service, judged
// by the openssl command line: the service's envelopes open with `openssl cms
// -decrypt` for every content cipher, envelopes of `openssl cms -encrypt` and
// signed envelopes of `openssl smime -sign | openssl cms -encrypt` open
// through the service, the service's signed envelopes decrypt and verify with
// openssl (SM2 signatures with `openssl pkeyutl`); the refusals, corrupt
// envelopes and the certificate list's lifetime as tables.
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

// "信封 text: a+b=c&d 100%" and bytes that are no UTF-8.
const std::string kChinese = "\xe4\xbf\xa1\xe5\xb0\x81 text: a+b=c&d 100%";

const char kSignUser[] = "CN=Sign User, O=Corvane Test, C=CN";
const char kExchangeUser[] = "CN=Exchange User, O=Corvane Test, C=CN";

struct Cipher {
  const char* oid;
  const char* openssl;  // option of openssl cms -encrypt
  bool legacy;          // needs OpenSSL's legacy provider
};
const Cipher kCiphers[] = {
    {"2.16.840.1.101.3.4.1.2", "-aes128", false}, {"2.16.840.1.101.3.4.1.22", "-aes192", false},
    {"2.16.840.1.101.3.4.1.42", "-aes256", false}, {"1.2.840.113549.3.7", "-des3", false},
    {"1.3.14.3.2.7", "-des", true},                {"1.2.840.113549.3.2", "-rc2", true},
    {"1.2.840.113549.3.4", "", true},
};

class Envelopes : public signtest::StoreServiceSuite<Envelopes> {
 public:
  static bool InstallUser(signtest::StoreUser& user) { return user.Install() && user.InstallExtras(); }

 protected:
  void SetUp() override {
    StoreServiceSuite::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Ask("/PelSetCertsListInfoCache", {{"IsStore", "true"}}), "[{\"errorCode\":\"0\"}]");
    // Positions: 0 Sign User, 1 Exchange User, 2 SM2 User, 3 Expired, 4 Revoked (MY);
    // 5 Address Book Peer; 6 to 10 the MY certificates again, listed as "my".
    List("MY,AddressBook,my", 11);
  }

  void List(const std::string& stores, size_t expected) {
    ASSERT_EQ(signtest::ParseAnswers(Ask("/PelGetCertsListInfo", {{"CertStore", stores}})).size(), expected);
  }
  std::string Code(const Answer& answer) { return answer.count("errorCode") ? answer.at("errorCode") : "none"; }
  // The DER of an "envelopedMsg" answer ("" when it failed).
  std::string Envelope(const Answer& answer) {
    if (Code(answer) != "0" || answer.count("envelopedMsg") == 0) return "";
    const std::string text = answer.at("envelopedMsg");
    EXPECT_EQ(text.find_first_of("+/\n"), std::string::npos) << "URL-safe, one line";
    return signtest::FromBase64(signtest::Standard(text));
  }
  // openssl cms -decrypt of a DER envelope with a user's key; "" on failure.
  std::string OpensslOpen(const std::string& envelope, const std::string& who, bool legacy = false) {
    WriteFile(scratch_ / "env.der", envelope);
    const auto result = RunCommand(
        "openssl cms -decrypt -binary -inform DER -in " + ShellQuote(scratch_ / "env.der") +
            (legacy ? " -provider legacy -provider default" : "") + " -recip " + ShellQuote(user_->File(who + ".pem")) +
            " -inkey " + ShellQuote(user_->File(who + ".key")) + " -out " + ShellQuote(scratch_ / "opened") + " 2>&1");
    if (result.exitCode != 0) {
      ADD_FAILURE() << result.output;
      return "";
    }
    return ReadFile(scratch_ / "opened");
  }
  // openssl cms -encrypt of `content` for a user's certificate, as the page
  // sends it (URL-safe Base64).
  std::string OpensslEnvelope(const std::string& content, const std::string& who, const std::string& cipher) {
    WriteFile(scratch_ / "content", content);
    const auto result = RunCommand("openssl cms -encrypt -binary " + cipher + " -outform DER -in " +
                                   ShellQuote(scratch_ / "content") + " -out " + ShellQuote(scratch_ / "made.der") + " " +
                                   ShellQuote(user_->File(who + ".pem")) + " 2>&1");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return signtest::UrlSafe(signtest::Base64Of(ReadFile(scratch_ / "made.der")));
  }
  // openssl smime -sign -noattr -nodetach of `content` by a user (DER).
  std::string OpensslSigned(const std::string& content, const std::string& who) {
    WriteFile(scratch_ / "content", content);
    const auto result = RunCommand("openssl smime -sign -binary -noattr -nodetach -outform DER -md sha256 -in " +
                                   ShellQuote(scratch_ / "content") + " -signer " +
                                   ShellQuote(user_->File(who + ".pem")) + " -inkey " +
                                   ShellQuote(user_->File(who + ".key")) + " -out " +
                                   ShellQuote(scratch_ / "signed.der") + " 2>&1");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return ReadFile(scratch_ / "signed.der");
  }
  // openssl cms -verify of an attached RSA SignedData against the test root.
  std::string OpensslVerified(const std::string& signedData) {
    WriteFile(scratch_ / "sd.der", signedData);
    WriteFile(scratch_ / "chain.pem", ReadFile(user_->File("root.pem")) + ReadFile(user_->File("sub.pem")));
    const auto result = RunCommand("openssl cms -verify -binary -inform DER -in " + ShellQuote(scratch_ / "sd.der") +
                                   " -CAfile " + ShellQuote(scratch_ / "chain.pem") + " -purpose any -out " +
                                   ShellQuote(scratch_ / "verified") + " 2>&1");
    if (result.exitCode != 0) {
      ADD_FAILURE() << result.output;
      return "";
    }
    return ReadFile(scratch_ / "verified");
  }
  bool ListPresent() {
    const Answer answer = AskOne("/PelGetCertInfoForIndex", {{"CertIndex", "0"}});
    return answer.count("CertInfoData") != 0 && !answer.at("CertInfoData").empty();
  }

};


TEST_F(Envelopes, ServiceEnvelopesOpenWithOpensslForEveryCipher) {
  for (const Cipher& cipher : kCiphers) {
    for (const std::string& text : {kChinese, std::string(70000, 'x')}) {
      SCOPED_TRACE(std::string(cipher.oid) + " " + std::to_string(text.size()));
      const Answer answer =
          AskOne("/PelEncryptedEnvelop", {{"PlainText", text}, {"CertIndex", "1"}, {"SymmetryArithmetic", cipher.oid}});
      ASSERT_EQ(Code(answer), "0");
      const std::string envelope = Envelope(answer);
      EXPECT_EQ(OpensslOpen(envelope, "exchange", cipher.legacy), text);
      // And back through the service, with the key of the MY store.
      const Answer opened = AskOne("/PelDecryptEnvelop", {{"envelopedMsg", answer.at("envelopedMsg")}});
      ASSERT_EQ(Code(opened), "0");
      EXPECT_EQ(signtest::DecodeTwice(opened.at("PlainText")), text);
      EXPECT_EQ(signtest::DecodeTwice(opened.at("EncryptcertDN")), kExchangeUser);
    }
  }
  // A recipient of the address book: openssl opens it with the peer's key;
  // the service holds no key for it.
  const Answer peer =
      AskOne("/PelEncryptedEnvelop", {{"PlainText", kChinese}, {"CertIndex", "5"}, {"SymmetryArithmetic", "2.16.840.1.101.3.4.1.42"}});
  ASSERT_EQ(Code(peer), "0");
  EXPECT_EQ(OpensslOpen(Envelope(peer), "peer"), kChinese);
  EXPECT_EQ(Code(AskOne("/PelDecryptEnvelop", {{"envelopedMsg", peer.at("envelopedMsg")}})), "-20015");
}

TEST_F(Envelopes, MakingRefusesWhatNoOneCouldOpen) {
  struct Case {
    const char* what;
    Params params;
    const char* code;
  } cases[] = {
      {"no text", {{"CertIndex", "1"}, {"SymmetryArithmetic", "2.16.840.1.101.3.4.1.2"}}, "-20001"},
      {"no algorithm", {{"PlainText", "a"}, {"CertIndex", "1"}}, "-20001"},
      {"no position", {{"PlainText", "a"}, {"SymmetryArithmetic", "2.16.840.1.101.3.4.1.2"}}, "-20001"},
      {"negative position", {{"PlainText", "a"}, {"CertIndex", "-1"}, {"SymmetryArithmetic", "2.16.840.1.101.3.4.1.2"}}, "-20084"},
      {"past the list", {{"PlainText", "a"}, {"CertIndex", "11"}, {"SymmetryArithmetic", "2.16.840.1.101.3.4.1.2"}}, "-20084"},
      {"huge position", {{"PlainText", "a"}, {"CertIndex", "99999999999999999999"}, {"SymmetryArithmetic", "2.16.840.1.101.3.4.1.2"}}, "-20084"},
      {"unknown cipher", {{"PlainText", "a"}, {"CertIndex", "1"}, {"SymmetryArithmetic", "1.2.3.4"}}, "-20022"},
      {"SM2 recipient", {{"PlainText", "a"}, {"CertIndex", "2"}, {"SymmetryArithmetic", "2.16.840.1.101.3.4.1.2"}}, "-20033"},
      // SM4 is no cipher of these envelopes: the cipher is refused first.
      {"SM4 for an SM2 recipient", {{"PlainText", "a"}, {"CertIndex", "2"}, {"SymmetryArithmetic", "1.2.156.10197.1.104.2"}}, "-20022"},
  };
  for (const Case& c : cases) {
    const std::vector<Answer> answers = signtest::ParseAnswers(Ask("/PelEncryptedEnvelop", c.params));
    ASSERT_EQ(answers.size(), 1u) << c.what;
    EXPECT_EQ(answers[0], (Answer{{"errorCode", c.code}})) << c.what;
  }
  // A certificate whose key usage leaves out key encipherment.
  List("SIGNONLY", 1);
  EXPECT_EQ(signtest::ParseAnswers(Ask("/PelEncryptedEnvelop", {{"PlainText", "a"}, {"CertIndex", "0"}, {"SymmetryArithmetic", "2.16.840.1.101.3.4.1.2"}})),
            (std::vector<Answer>{{{"errorCode", "-20015"}}}));
}

TEST_F(Envelopes, OpensslEnvelopesOpenThroughTheService) {
  const std::string binary = std::string("bytes\0\x01\xff\xfe of no text", 19);
  for (const char* cipher : {"-aes128", "-aes256", "-des3"}) {
    for (const std::string who : {"exchange", "sign"}) {
      for (const std::string& content : {kChinese, binary}) {
        SCOPED_TRACE(std::string(cipher) + " " + who);
        const Answer opened = AskOne("/PelDecryptEnvelop", {{"envelopedMsg", OpensslEnvelope(content, who, cipher)}});
        ASSERT_EQ(Code(opened), "0");
        EXPECT_EQ(signtest::DecodeTwice(opened.at("PlainText")), content);
        EXPECT_EQ(signtest::DecodeTwice(opened.at("EncryptcertDN")), who == "sign" ? kSignUser : kExchangeUser);
      }
    }
  }
  // Standard Base64 is read as well.
  const std::string standard = signtest::Standard(OpensslEnvelope(kChinese, "exchange", "-aes128"));
  EXPECT_EQ(signtest::DecodeTwice(AskOne("/PelDecryptEnvelop", {{"envelopedMsg", standard}}).at("PlainText")), kChinese);
}

TEST_F(Envelopes, OpensslSignedEnvelopesOpenAndVerifyThroughTheService) {
  struct Case {
    const char* signer;
    const char* code;
  } cases[] = {{"sign", "0"}, {"exchange", "0"}, {"expired", "-20011"}, {"revoked", "-20012"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signer);
    const std::string message = OpensslEnvelope(OpensslSigned(kChinese, c.signer), "exchange", "-aes256");
    const Answer opened = AskOne("/PelDecryptSignEnvelop", {{"envelopedMsg", message}});
    ASSERT_EQ(Code(opened), c.code);
    if (std::string(c.code) != "0") {
      EXPECT_EQ(opened.size(), 1u) << "nothing but the code";
      continue;
    }
    EXPECT_EQ(signtest::DecodeTwice(opened.at("PlainText")), kChinese);
    EXPECT_EQ(signtest::DecodeTwice(opened.at("SigncertDN")),
              std::string("CN=") + (std::string(c.signer) == "sign" ? "Sign" : "Exchange") + " User, O=Corvane Test, C=CN");
    EXPECT_EQ(signtest::DecodeTwice(opened.at("EncryptcertDN")), kExchangeUser);
  }
}

TEST_F(Envelopes, ServiceSignedEnvelopesDecryptAndVerifyWithOpenssl) {
  // RSA signer (MY), recipient without a key (address book) or with one
  // listed from "my" (not a signing certificate by the exact store test).
  struct Case {
    const char* digest;
    const char* cipher;
    const char* recipient;
  } cases[] = {{"SHA256", "2.16.840.1.101.3.4.1.42", "5"},
               {"SHA1", "1.2.840.113549.3.7", "5"},
               {"2.16.840.1.101.3.4.2.3", "2.16.840.1.101.3.4.1.2", "7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.digest) + " " + c.recipient);
    const Answer answer = AskOne("/PelEncryptedSignEnvelop", {{"PlainText", kChinese},
                                                              {"SignCertIndex", "0"},
                                                              {"EncryptCertIndex", c.recipient},
                                                              {"DigestArithmetic", c.digest},
                                                              {"SymmetryArithmetic", c.cipher}});
    ASSERT_EQ(Code(answer), "0");
    const std::string inner = OpensslOpen(Envelope(answer), std::string(c.recipient) == "5" ? "peer" : "exchange");
    EXPECT_EQ(OpensslVerified(inner), kChinese);
    if (std::string(c.recipient) == "7") {
      const Answer opened = AskOne("/PelDecryptSignEnvelop", {{"envelopedMsg", answer.at("envelopedMsg")}});
      ASSERT_EQ(Code(opened), "0");
      EXPECT_EQ(signtest::DecodeTwice(opened.at("PlainText")), kChinese);
      EXPECT_EQ(signtest::DecodeTwice(opened.at("SigncertDN")), kSignUser);
      EXPECT_EQ(signtest::DecodeTwice(opened.at("EncryptcertDN")), kExchangeUser);
    }
  }

  // SM2 signer: the GM/T SignedData inside carries an SM2 signature over the
  // text that openssl accepts.
  const Answer sm2 = AskOne("/PelEncryptedSignEnvelop", {{"PlainText", kChinese},
                                                         {"SignCertIndex", "2"},
                                                         {"EncryptCertIndex", "5"},
                                                         {"DigestArithmetic", "SHA256"},
                                                         {"SymmetryArithmetic", "2.16.840.1.101.3.4.1.42"}});
  ASSERT_EQ(Code(sm2), "0");
  const std::string inner = OpensslOpen(Envelope(sm2), "peer");
  WriteFile(scratch_ / "sm2sd.der", inner);
  const std::string parsed = RunCommand("openssl asn1parse -inform DER -in " + ShellQuote(scratch_ / "sm2sd.der")).output;
  EXPECT_NE(parsed.find("1.2.156.10197.6.1.4.2.2"), std::string::npos) << parsed;
  EXPECT_NE(inner.find(kChinese), std::string::npos) << "attached content";
  const size_t hexAt = parsed.rfind("[HEX DUMP]:");
  ASSERT_NE(hexAt, std::string::npos) << parsed;
  std::string signatureHex = parsed.substr(hexAt + 11);
  signatureHex = signatureHex.substr(0, signatureHex.find('\n'));
  WriteFile(scratch_ / "sig.der", testsupport::FromHex(signatureHex));
  WriteFile(scratch_ / "text", kChinese);
  ASSERT_EQ(RunCommand("openssl x509 -in " + ShellQuote(user_->File("sm2.pem")) + " -noout -pubkey > " +
                       ShellQuote(scratch_ / "sm2pub.pem"))
                .exitCode,
            0);
  const auto verified = RunCommand("openssl pkeyutl -verify -rawin -digest sm3 -pkeyopt distid:1234567812345678 -pubin -inkey " +
                                       ShellQuote(scratch_ / "sm2pub.pem") + " -in " + ShellQuote(scratch_ / "text") +
                                       " -sigfile " + ShellQuote(scratch_ / "sig.der"),
                                   {}, true);
  EXPECT_EQ(verified.exitCode, 0) << verified.output;
}

TEST_F(Envelopes, SignedEnvelopeCertificateRules) {
  const std::string aes = "2.16.840.1.101.3.4.1.2";
  struct Case {
    const char* what;
    const char* sign;
    const char* encrypt;
    const char* code;
  } cases[] = {
      {"recipient with a key in MY", "0", "1", "-20082"},
      {"SM2 recipient", "0", "2", "-20082"},
      {"signer listed from my", "6", "5", "-20082"},
      {"signer without a key", "5", "7", "-20082"},
      {"signer past the list", "11", "5", "-20082"},
      {"recipient past the list", "0", "11", "-20082"},
      {"negative signer", "-1", "5", "-20084"},
      {"negative recipient", "0", "-3", "-20084"},
      {"SM2 signer, keyless recipient", "2", "5", "0"},
  };
  for (const Case& c : cases) {
    const Answer answer = AskOne("/PelEncryptedSignEnvelop", {{"PlainText", "a"},
                                                              {"SignCertIndex", c.sign},
                                                              {"EncryptCertIndex", c.encrypt},
                                                              {"DigestArithmetic", "SHA256"},
                                                              {"SymmetryArithmetic", aes}});
    EXPECT_EQ(Code(answer), c.code) << c.what;
    if (std::string(c.code) != "0") {
      EXPECT_EQ(answer.size(), 1u) << c.what;
    }
  }
  for (const char* missing : {"PlainText", "SignCertIndex", "EncryptCertIndex", "DigestArithmetic", "SymmetryArithmetic"}) {
    Params params = {{"PlainText", "a"}, {"SignCertIndex", "0"}, {"EncryptCertIndex", "5"}, {"DigestArithmetic", "SHA256"},
                     {"SymmetryArithmetic", aes}};
    std::erase_if(params, [&](const auto& p) { return p.first == missing; });
    EXPECT_EQ(Code(AskOne("/PelEncryptedSignEnvelop", params)), "-20001") << missing;
  }
  // Making the envelope for a signing-only certificate fails with its code.
  List("MY,SIGNONLY", 6);
  EXPECT_EQ(Code(AskOne("/PelEncryptedSignEnvelop", {{"PlainText", "a"}, {"SignCertIndex", "0"}, {"EncryptCertIndex", "5"},
                                                     {"DigestArithmetic", "SHA256"}, {"SymmetryArithmetic", aes}})),
            "-20015");
}

TEST_F(Envelopes, CorruptEnvelopesAnswerOnlyACode) {
  // An envelope of openssl for the exchange user, AES-128, 100 bytes: a
  // 256-byte encrypted key, 112 bytes of content at the end (asn1parse
  // confirms the layout).
  const std::string content(100, 'c');
  const std::string good = signtest::FromBase64(signtest::Standard(OpensslEnvelope(content, "exchange", "-aes128")));
  WriteFile(scratch_ / "good.der", good);
  const std::string parsed = RunCommand("openssl asn1parse -inform DER -in " + ShellQuote(scratch_ / "good.der")).output;
  ASSERT_NE(parsed.find("l= 256 prim: OCTET STRING"), std::string::npos) << parsed;
  ASSERT_NE(parsed.find("l= 112 prim: cont [ 0 ]"), std::string::npos) << parsed;
  const size_t keyAt = good.find(std::string("\x04\x82\x01\x00", 4));
  ASSERT_NE(keyAt, std::string::npos);

  std::string flippedKey = good;
  flippedKey[keyAt + 4 + 100] ^= 0x01;
  std::string flippedContent = good;
  flippedContent[good.size() - 17] ^= static_cast<char>(0x80);  // the padding of the last block no longer holds
  const std::string foreign = signtest::FromBase64(signtest::Standard(OpensslEnvelope(content, "peer", "-aes128")));
  struct Case {
    const char* what;
    std::string text;
    const char* code;
  } cases[] = {
      {"truncated", signtest::UrlSafe(signtest::Base64Of(good.substr(0, good.size() / 2))), "-20007"},
      {"last byte cut", signtest::UrlSafe(signtest::Base64Of(good.substr(0, good.size() - 1))), "-20007"},
      {"wrong recipient", signtest::UrlSafe(signtest::Base64Of(foreign)), "-20015"},
      {"flipped byte in the encrypted key", signtest::UrlSafe(signtest::Base64Of(flippedKey)), "-20023"},
      {"flipped byte in the content", signtest::UrlSafe(signtest::Base64Of(flippedContent)), "-20023"},
      {"not Base64", "QUJDR", "-20002"},
      {"a SignedData, no envelope", signtest::UrlSafe(signtest::Base64Of(OpensslSigned(content, "sign"))), "-20023"},
  };
  for (const Case& c : cases) {
    for (const char* path : {"/PelDecryptEnvelop", "/PelDecryptSignEnvelop"}) {
      const std::vector<Answer> answers = signtest::ParseAnswers(Ask(path, {{"envelopedMsg", c.text}}));
      ASSERT_EQ(answers.size(), 1u) << c.what << " " << path;
      EXPECT_EQ(answers[0], (Answer{{"errorCode", c.code}})) << c.what << " " << path;
    }
  }
  // A good envelope of plain content is no signed envelope.
  const Answer plainAsSigned = AskOne("/PelDecryptSignEnvelop", {{"envelopedMsg", signtest::UrlSafe(signtest::Base64Of(good))}});
  EXPECT_NE(Code(plainAsSigned), "0");
  EXPECT_EQ(plainAsSigned.size(), 1u);
}

TEST_F(Envelopes, TheListLivesAsEachOperationSays) {
  const std::string aes = "2.16.840.1.101.3.4.1.2";
  const std::string plainEnvelope =
      AskOne("/PelEncryptedEnvelop", {{"PlainText", "a"}, {"CertIndex", "1"}, {"SymmetryArithmetic", aes}}).at("envelopedMsg");
  const std::string signedEnvelope = OpensslEnvelope(OpensslSigned("a", "sign"), "exchange", "-aes128");
  const Params signedGood = {{"PlainText", "a"}, {"SignCertIndex", "0"}, {"EncryptCertIndex", "7"},
                             {"DigestArithmetic", "SHA256"}, {"SymmetryArithmetic", aes}};
  Params signedBadCipher = signedGood;
  signedBadCipher.back().second = "1.2.3.4";
  Params signedBadRecipient = signedGood;
  signedBadRecipient[2].second = "1";
  struct Step {
    const char* path;
    Params params;
    bool success;
    bool listAfter;  // with list keeping off
  } steps[] = {
      {"/PelEncryptedEnvelop", {{"PlainText", "a"}, {"CertIndex", "1"}, {"SymmetryArithmetic", aes}}, true, false},
      {"/PelEncryptedEnvelop", {{"PlainText", "a"}, {"CertIndex", "1"}, {"SymmetryArithmetic", "1.2.3.4"}}, false, true},
      {"/PelDecryptEnvelop", {{"envelopedMsg", plainEnvelope}}, true, true},
      {"/PelDecryptEnvelop", {{"envelopedMsg", "QUJD"}}, false, true},
      {"/PelEncryptedSignEnvelop", signedGood, true, false},
      {"/PelEncryptedSignEnvelop", signedBadCipher, false, false},
      {"/PelEncryptedSignEnvelop", signedBadRecipient, false, true},
      {"/PelDecryptSignEnvelop", {{"envelopedMsg", signedEnvelope}}, true, false},
      {"/PelDecryptSignEnvelop", {{"envelopedMsg", "QUJD"}}, false, false},
      {"/PelDecryptSignEnvelop", {}, false, true},
  };
  for (bool keep : {false, true}) {
    ASSERT_EQ(Ask("/PelSetCertsListInfoCache", {{"IsStore", keep ? "true" : "false"}}), "[{\"errorCode\":\"0\"}]");
    for (const Step& step : steps) {
      List("MY,AddressBook,my", 11);
      const Answer answer = AskOne(step.path, step.params);
      EXPECT_EQ(Code(answer) == "0", step.success) << step.path << " " << Code(answer);
      EXPECT_EQ(ListPresent(), keep || step.listAfter) << step.path << " " << Code(answer) << " keep " << keep;
    }
  }
}

}  // namespace
