// Digital envelopes through the running service: opened by the recipient
// with `openssl pkeyutl -decrypt` (the DER key form) or sm-crypto (the raw
// form) and `openssl enc -d -sm4-cbc` / `-sm4-ecb`; the signed envelope's
// content verified as a token signature; recipients that are not SM2
// certificates signed with SM3 refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skf_test_support.h"
#include "token_client.h"

namespace {

using signtest::Answer;
using signtest::DecodeTwice;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;
using tokentest::kUserPin;
using tokentest::Tlv;

struct Opened {
  std::string encryptedKey, iv, encrypted;
  bool cbc = false;
};

class TokenEnvelopes : public tokentest::TokenServiceTest {
 protected:
  std::string Recipient(const std::string& name = "recipient") {
    return signtest::UrlSafe(signtest::Base64Of(ReadFile(Pki(name + ".der"))));
  }
  // The parts of an envelope, checked against the structure pages expect.
  Opened Parts(const std::string& envelope) {
    Opened parts;
    WriteFile(scratch_ / "env.der", envelope);
    const std::string parsed = Shell("openssl asn1parse -inform DER -in " + ShellQuote(scratch_ / "env.der"));
    EXPECT_NE(parsed.find("1.2.156.10197.6.1.4.2.3"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("1.2.156.10197.1.104"), std::string::npos) << parsed;
    const std::vector<Tlv> outer = tokentest::Children(envelope);
    const std::vector<Tlv> enveloped = tokentest::Children(outer.at(1).content);
    const std::vector<Tlv> recipientInfo = tokentest::Children(tokentest::Children(enveloped.at(1).whole).at(0).whole);
    std::string issuer, serial;
    tokentest::IssuerAndSerial(ReadFile(Pki("recipient.der")), issuer, serial);
    EXPECT_EQ(recipientInfo.at(1).content, issuer + serial);
    parts.encryptedKey = recipientInfo.at(3).content;
    const std::vector<Tlv> contentInfo = tokentest::Children(enveloped.at(2).whole);
    const std::vector<Tlv> algorithm = tokentest::Children(contentInfo.at(1).whole);
    parts.cbc = algorithm.at(1).tag == 0x04;
    if (parts.cbc) parts.iv = algorithm.at(1).content;
    EXPECT_EQ(contentInfo.at(2).tag, 0xA0);
    parts.encrypted = tokentest::Children(contentInfo.at(2).whole).at(0).content;
    return parts;
  }
  // The content key from the DER key form, by openssl.
  std::string KeyByOpenssl(const std::string& encryptedKey) {
    WriteFile(scratch_ / "key.der", encryptedKey);
    return Shell("openssl pkeyutl -decrypt -inkey " + ShellQuote(Pki("recipient.key")) + " -in " +
                 ShellQuote(scratch_ / "key.der"));
  }
  std::string Decrypt(const Opened& parts, const std::string& key) {
    WriteFile(scratch_ / "content.bin", parts.encrypted);
    return Shell(std::string("openssl enc -d ") + (parts.cbc ? "-sm4-cbc -iv " + testsupport::ToHex(parts.iv) : "-sm4-ecb") +
                 " -K " + testsupport::ToHex(key) + " -in " + ShellQuote(scratch_ / "content.bin"));
  }
  std::string Envelope(const tokentest::Params& params) {
    const Answer answer = AskOne("/PelSkfEncryptedEnvelop", params);
    EXPECT_EQ(answer.at("errorCode"), "0");
    EXPECT_EQ(answer.count("Data") ? answer.at("Data").find_first_of("+/\n") : 0, std::string::npos);
    return answer.count("Data") ? Der(answer.at("Data")) : std::string();
  }
};

TEST_F(TokenEnvelopes, RecipientsOpenBothKeyFormsInBothModes) {
  std::string privateKey, publicKey;
  ASSERT_TRUE(skftest::Sm2KeyParts(Pki("recipient.key"), privateKey, publicKey));
  std::vector<std::string> smCryptoLines, smCryptoKeys, rawEnvelopes;
  std::vector<Opened> rawParts;
  const std::string sixteen = "0123456789abcdef";
  struct Case {
    std::string cipher, text;
    bool cbc;
    size_t encryptedSize;
  };
  const Case cases[] = {
      {"", sixteen, true, 32},
      {"SM4_CBC", sixteen.substr(0, 15), true, 16},
      {"SM4_cbc", "\xe4\xb8\xad\xe6\x96\x87 envelope", true, 16},
      {"SM4_ECB", sixteen, false, 32},
      {"SM4_ecb", "x", false, 16},
  };
  for (const std::string form : {"true", "false"}) {
    ASSERT_EQ(Ask("/PelSKFEnvelopeP7symmDer", {{"P7symmDer", form}}), "[{\"errorCode\":\"0\"}]");
    for (const Case& c : cases) {
      const Opened parts = Parts(Envelope({{"PlainText", c.text},
                                           {"EncCert", Recipient()},
                                           {"SymmetryArithmetic", c.cipher},
                                           {"DigestArithmetic", "1.2.156.10197.1.401"}}));
      EXPECT_EQ(parts.cbc, c.cbc) << c.cipher;
      EXPECT_EQ(parts.iv.size(), c.cbc ? 16u : 0u);
      EXPECT_EQ(parts.encrypted.size(), c.encryptedSize) << c.cipher;
      if (form == "true") {
        EXPECT_EQ(parts.encryptedKey[0], '\x30');
        EXPECT_EQ(Decrypt(parts, KeyByOpenssl(parts.encryptedKey)), c.text) << c.cipher;
      } else {
        ASSERT_EQ(parts.encryptedKey.size(), 113u);
        EXPECT_EQ(parts.encryptedKey[0], '\x04');
        smCryptoLines.push_back(testsupport::ToHex(privateKey) + " " + testsupport::ToHex(parts.encryptedKey));
        rawParts.push_back(parts);
      }
    }
  }
  // Only "true" switches the DER form on.
  ASSERT_EQ(Ask("/PelSKFEnvelopeP7symmDer", {{"P7symmDer", "TRUE"}}), "[{\"errorCode\":\"0\"}]");
  EXPECT_EQ(Parts(Envelope({{"PlainText", "abc"}, {"EncCert", Recipient()}})).encryptedKey.size(), 113u);

  REQUIRE_PEER(testsupport::HaveSmCrypto(), "sm-crypto");
  std::string input;
  for (const std::string& line : smCryptoLines) input += line + "\n";
  const std::string keys = RunCommand("NODE_PATH=" + ShellQuote(testsupport::SourceDir() + "/tests/peers/node_modules") +
                                          " node " + ShellQuote(testsupport::SourceDir() + "/tests/operations_tokensign/sm_crypto_open.js"),
                                      input)
                               .output;
  size_t at = 0;
  for (size_t i = 0; i < rawParts.size(); ++i) {
    const size_t end = keys.find('\n', at);
    ASSERT_NE(end, std::string::npos) << keys;
    const std::string key = testsupport::FromHex(keys.substr(at, end - at));
    at = end + 1;
    ASSERT_EQ(key.size(), 16u);
    EXPECT_EQ(Decrypt(rawParts[i], key), cases[i].text);
  }
}

TEST_F(TokenEnvelopes, SignedEnvelopesCarryATokenSignatureOfTheText) {
  ASSERT_EQ(Ask("/PelSKFEnvelopeP7symmDer", {{"P7symmDer", "true"}}), "[{\"errorCode\":\"0\"}]");
  ASSERT_EQ(signtest::ParseAnswers(ListTokenCerts()).size(), 4u);
  const std::string text = "sealed and signed";
  const Answer answer = AskOne("/PelSkfEncryptedSignEnvelop",
                               {{"PlainText", text}, {"UsbKeyPin", kUserPin}, {"EncCert", Recipient()}, {"CertIndex", "0"}});
  ASSERT_EQ(answer.at("errorCode"), "0");
  const Opened parts = Parts(Der(answer.at("Data")));
  const std::string signedData = Decrypt(parts, KeyByOpenssl(parts.encryptedKey));
  const Answer verified =
      AskOne("/PelSkfAttachedVerify", {{"signedMsg", signtest::UrlSafe(signtest::Base64Of(signedData))}});
  EXPECT_EQ(verified.at("errorCode"), "0");
  EXPECT_EQ(DecodeTwice(verified.at("PlainText")), text);
  EXPECT_NE(DecodeTwice(verified.at("certDN")).find("CN=Token User"), std::string::npos);
  // openssl agrees with the signature inside.
  const std::vector<Tlv> inner = tokentest::Children(tokentest::Children(signedData).at(1).content);
  WriteFile(scratch_ / "sig.der", tokentest::Children(inner.back().content).back().content);
  WriteFile(scratch_ / "text", text);
  Shell("openssl x509 -in " + ShellQuote(Pki("user.pem")) + " -pubkey -noout > " + ShellQuote(scratch_ / "pub.pem"));
  Shell("openssl pkeyutl -verify -rawin -digest sm3 -pkeyopt distid:1234567812345678 -pubin -inkey " +
        ShellQuote(scratch_ / "pub.pem") + " -in " + ShellQuote(scratch_ / "text") + " -sigfile " +
        ShellQuote(scratch_ / "sig.der"));
  // A successful envelope released the lists.
  EXPECT_EQ(AskOne("/PelSkfEncryptedSignEnvelop",
                   {{"PlainText", text}, {"UsbKeyPin", kUserPin}, {"EncCert", Recipient()}, {"CertIndex", "0"}})
                .at("errorCode"),
            "-20084");
}

TEST_F(TokenEnvelopes, RecipientsOtherThanSm2WithSm3CertificatesAreRefused) {
  const std::string der = ReadFile(Pki("recipient.der"));
  const std::string cases[] = {
      Recipient("rsarecipient"),                                  // SHA-256 with RSA
      signtest::UrlSafe(signtest::Base64Of(der.substr(0, 120))),  // cut short
      signtest::UrlSafe(signtest::Base64Of(std::string(300, '\x30'))),
  };
  for (const std::string& recipient : cases) {
    EXPECT_EQ(AskOne("/PelSkfEncryptedEnvelop", {{"PlainText", "abc"}, {"EncCert", recipient}}).at("errorCode"),
              "-20209");
  }
}

}  // namespace
