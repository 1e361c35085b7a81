// Route table 2 through the running service: the CFCA SM2 CSP road against
// an SM2 test CA made with the openssl command line. The request is verified
// by openssl with the SM2 identity, the issued signing certificate and an
// encryption key pair enveloped by openssl are imported, and the signature
// is judged by openssl and sm-crypto.
#include <gtest/gtest.h>

#include "enroll_service_fixture.h"

namespace enrolltest {
namespace {

using testsupport::FromHex;
using testsupport::ReadFile;
using testsupport::WriteFile;

std::string Tlv(unsigned char tag, const std::string& content) {
  std::string out(1, static_cast<char>(tag));
  const size_t n = content.size();
  if (n < 0x80) {
    out += static_cast<char>(n);
  } else if (n < 0x100) {
    out += '\x81';
    out += static_cast<char>(n);
  } else {
    out += '\x82';
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xFF);
  }
  return out + content;
}

class CfcaEnroll : public EnrollService {
 protected:
  FormParams WithCsp(FormParams params) {
    params.emplace_back("CspName", kSm2Provider);
    return params;
  }
  // The two certificates of the CFCA store as "/PelSm2CfcaGetCertInfo" gives
  // them (values decoded), by serial; both must belong to `container`.
  std::map<std::string, Answer> ListedBySerial(const std::string& container) {
    std::map<std::string, Answer> out;
    for (const std::string index : {"0", "1"}) {
      Answer info = AskOne("/PelSm2CfcaGetCertInfo", WithCsp({{"CertIndex", index}}));
      EXPECT_EQ(info.at("errorCode"), "0");
      EXPECT_EQ(info.size(), 9u);
      for (auto& [name, value] : info) value = DecodeTwice(value);
      EXPECT_EQ(info.at("Container"), container);
      out[info.at("CertSN")] = info;
    }
    return out;
  }
  static std::map<std::string, std::string> Purposes(const std::map<std::string, Answer>& listed) {
    std::map<std::string, std::string> out;
    for (const auto& [serial, info] : listed) out[serial] = info.at("CertPurpose");
    return out;
  }
  // The CA's encryption key pair for certificate `signCert`'s holder, as the
  // CFCA CSP takes it: the SM4 key SM2-encrypted to the signing key, the
  // private value under SM4-ECB, the point of the encryption key.
  std::string EncryptionEnvelope(const std::string& signCert, const std::string& encName) {
    std::string privateValue, point;
    KeyParts(encName + ".key", privateValue, point);
    const std::string sm4Key = "0123456789abcdeffedcba9876543210";
    WriteFile(F("sm4.key"), FromHex(sm4Key));
    const std::string wrappedSm4 =
        Shell("openssl pkeyutl -encrypt -pubin -inkey " + testsupport::ShellQuote(PublicKeyOf(signCert)) + " -in " +
              Q("sm4.key"));
    WriteFile(F("d.bin"), privateValue);
    const std::string wrappedPrivate = Shell("openssl enc -sm4-ecb -nopad -K " + sm4Key + " -in " + Q("d.bin"));
    const std::string sm4Oid = FromHex("06082a811ccf55016801");
    return Base64(Tlv(0x30, Tlv(0x30, sm4Oid) + wrappedSm4 + Tlv(0x03, std::string(1, '\0') + point) +
                                Tlv(0x03, std::string(1, '\0') + wrappedPrivate)));
  }
};

TEST_F(CfcaEnroll, WholeRoadAgainstAnSm2TestCa) {
  MakeSm2Ca();
  // The provider list names the CFCA CSP; it carries no errorCode.
  const auto providers = ParseAnswers(Ask("/PelSm2CfcaGetProviderList"));
  ASSERT_FALSE(providers.empty());
  bool listed = false;
  for (const Answer& provider : providers) {
    ASSERT_EQ(provider.size(), 1u);
    listed = listed || provider.at("Provider") == kSm2Provider;
  }
  EXPECT_TRUE(listed);
  EXPECT_EQ(Ask("/PelSm2CfcaSetProvider", WithCsp({})), "[{}]");

  // Without a provider keyhold refuses, and its own text is the answer.
  const Answer refused = AskOne("/PelSm2CfcaGenContainerP10Encpubkey", {{"DN", "CN=x"}});
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused.at("errorCode").rfind("genContainerP10Encpubkey|", 0), 0u) << refused.at("errorCode");

  // The request: a new container, an SM2 request openssl verifies with the
  // SM2 identity, and the exchange public key.
  const Answer generated =
      AskOne("/PelSm2CfcaGenContainerP10Encpubkey", WithCsp({{"DN", "CN=张三 Cfca, O=Corvane Test, C=CN"}}));
  ASSERT_EQ(generated.at("errorCode"), "0");
  const std::string container = generated.at("Container");
  EXPECT_EQ(container.size(), 36u);
  WriteFile(F("sign.req"), FromBase64(generated.at("P10")));
  const std::string verified = Shell("openssl req -inform DER -in " + Q("sign.req") + " -verify -vfyopt " + kDistId +
                                     " -noout -subject -nameopt sep_comma_plus_space,utf8,sname");
  EXPECT_NE(verified.find("verify OK"), std::string::npos) << verified;
  EXPECT_NE(verified.find("CN=张三 Cfca"), std::string::npos) << verified;
  EXPECT_EQ(FromBase64(generated.at("Pubkey")).size(), 91u);

  // The signing certificate and the enveloped encryption key pair, imported
  // into the container of the last request.
  const std::string signPem = IssueFromBase64(generated.at("P10"), "0x5001", "sign");
  MakeKeyAndCertificate("enc", "/C=CN/O=Corvane Test/CN=Cfca Enc", "0x5002");
  const std::string envelope = EncryptionEnvelope("sign", "enc");
  EXPECT_EQ(AskOne("/PelSm2CfcaImportSignEncX509Cert",
                   WithCsp({{"SignCert", signPem}, {"EncCert", ReadFile(F("enc.pem"))}, {"EncPrikey", envelope}})),
            (Answer{{"errorCode", "0"}}));

  // Both certificates are in the CFCA store, tied to the container.
  EXPECT_EQ(Ask("/PelSm2CfcaGetCountOfCert", WithCsp({})), R"([{"CertCount":"2"}])");
  const auto stored = ListedBySerial(container);
  EXPECT_EQ(Purposes(stored), (std::map<std::string, std::string>{{"5001", "AT_SIGNATURE"}, {"5002", "AT_KEYEXCHANGE"}}));
  for (const auto& [serial, info] : stored) {
    EXPECT_EQ(info.at("Provider"), kSm2Provider);
    EXPECT_EQ(info.at("Issuer"), "CN=Test SM2 CA, O=Corvane Test, C=CN");
  }
  EXPECT_NE(stored.at("5001").at("DN").find("CN=张三 Cfca"), std::string::npos) << stored.at("5001").at("DN");
  // Index checks: letters read as 0, the count and below 0 are refused.
  EXPECT_EQ(AskOne("/PelSm2CfcaGetCertInfo", WithCsp({{"CertIndex", "abc"}})).at("errorCode"), "0");
  for (const std::string index : {"2", "-1"}) {
    EXPECT_EQ(AskOne("/PelSm2CfcaGetCertInfo", WithCsp({{"CertIndex", index}})), (Answer{{"errorCode", "-20084"}}));
  }

  // A signature with the container's key, judged by openssl and sm-crypto.
  const std::string data = "转账 100 元 to Corvane";
  const Answer signature = AskOne("/PelSm2CfcaSignData", WithCsp({{"Container", container}, {"PlantText", data}}));
  ASSERT_EQ(signature.at("errorCode"), "0");
  EXPECT_TRUE(OpensslVerifies("sign", data, signature.at("Data")));
  EXPECT_TRUE(SmCryptoVerifies("sign", data, signature.at("Data")));

  // A certificate the container's key does not match is refused: "-1", the
  // text having gone to the log.
  EXPECT_EQ(AskOne("/PelSm2CfcaImportSignX509Cert",
                   WithCsp({{"Container", container}, {"X509Cert", ReadFile(F("enc.pem"))}})),
            (Answer{{"errorCode", "-1"}}));
  EXPECT_EQ(AskOne("/PelSm2CfcaImportSignEncX509Cert", WithCsp({{"SignCert", ""}})), (Answer{{"errorCode", "-1"}}));
}

// The two certificates imported one by one into a named container: the
// signing certificate (type 10), then the encryption certificate with its key
// pair enveloped by openssl to the signing key (type 11). A damaged envelope
// imports nothing; deleting the container takes both certificates with it.
TEST_F(CfcaEnroll, EncryptionCertificateImportedOnItsOwn) {
  MakeSm2Ca();
  const Answer generated = AskOne("/PelSm2CfcaGenContainerP10Encpubkey", WithCsp({{"DN", "CN=Separate Cfca, O=Corvane Test, C=CN"}}));
  ASSERT_EQ(generated.at("errorCode"), "0");
  const std::string container = generated.at("Container");
  const std::string signPem = IssueFromBase64(generated.at("P10"), "0x5101", "sign");
  EXPECT_EQ(AskOne("/PelSm2CfcaImportSignX509Cert", WithCsp({{"Container", container}, {"X509Cert", signPem}})),
            (Answer{{"errorCode", "0"}}));
  MakeKeyAndCertificate("enc", "/C=CN/O=Corvane Test/CN=Separate Enc", "0x5102");
  const std::string envelope = EncryptionEnvelope("sign", "enc");
  const FormParams damaged = WithCsp({{"Container", container}, {"X509Cert", ReadFile(F("enc.pem"))}, {"EncPrikey", "AAAA"}});
  EXPECT_EQ(AskOne("/PelSm2CfcaImportEncX509Cert", damaged), (Answer{{"errorCode", "-1"}}));
  EXPECT_EQ(Ask("/PelSm2CfcaGetCountOfCert", WithCsp({})), R"([{"CertCount":"1"}])");
  EXPECT_EQ(AskOne("/PelSm2CfcaImportEncX509Cert",
                   WithCsp({{"Container", container}, {"X509Cert", ReadFile(F("enc.pem"))}, {"EncPrikey", envelope}})),
            (Answer{{"errorCode", "0"}}));
  EXPECT_EQ(Ask("/PelSm2CfcaGetCountOfCert", WithCsp({})), R"([{"CertCount":"2"}])");
  const auto listed = ListedBySerial(container);
  EXPECT_EQ(Purposes(listed), (std::map<std::string, std::string>{{"5101", "AT_SIGNATURE"}, {"5102", "AT_KEYEXCHANGE"}}));
  EXPECT_EQ(listed.at("5102").at("DN"), "C=CN, O=Corvane Test, CN=Separate Enc");
  // The signing key stays the container's: its signature verifies with openssl.
  const Answer signature = AskOne("/PelSm2CfcaSignData", WithCsp({{"Container", container}, {"PlantText", "after the import"}}));
  ASSERT_EQ(signature.at("errorCode"), "0");
  EXPECT_TRUE(OpensslVerifies("sign", "after the import", signature.at("Data")));

  // Deleting the container takes its certificates out of the store, and its keys sign no more.
  EXPECT_EQ(AskOne("/PelSm2CfcaDelContainer", WithCsp({{"CspNamedel", kSm2Provider}, {"Container", container}})),
            (Answer{{"errorCode", "0"}}));
  EXPECT_EQ(Ask("/PelSm2CfcaGetCountOfCert", WithCsp({})), R"([{"CertCount":"0"}])");
  const Answer gone = AskOne("/PelSm2CfcaSignData", WithCsp({{"Container", container}, {"PlantText", "after the import"}}));
  EXPECT_EQ(gone.count("Data"), 0u);
  EXPECT_EQ(gone.at("errorCode").rfind("signData|", 0), 0u) << gone.at("errorCode");
}

TEST_F(CfcaEnroll, ContainersAreMadeAndRemoved) {
  const Answer generated = AskOne("/PelSm2CfcaGenContainer", WithCsp({}));
  ASSERT_EQ(generated.at("errorCode"), "0");
  EXPECT_EQ(generated.at("Container").size(), 36u);
  // Without a provider keyhold fails, and the page is told so.
  const Answer refused = AskOne("/PelSm2CfcaGenContainer");
  EXPECT_EQ(refused.count("Container"), 0u);
  EXPECT_EQ(refused.at("errorCode").rfind("genContainer|", 0), 0u) << refused.at("errorCode");

  const std::string named = "容器 one";
  EXPECT_EQ(AskOne("/PelSm2CfcaCreateContainer", WithCsp({{"Container", named}})), (Answer{{"errorCode", "0"}}));
  EXPECT_EQ(AskOne("/PelSm2CfcaDeleteContainer", WithCsp({{"Container", named}})), (Answer{{"errorCode", "0"}}));
  EXPECT_EQ(AskOne("/PelSm2CfcaDeleteContainer", WithCsp({{"Container", named}})).at("errorCode").rfind(
                "deleteContainer|", 0),
            0u);
  EXPECT_EQ(AskOne("/PelSm2CfcaDelContainer",
                   WithCsp({{"CspNamedel", kSm2Provider}, {"Container", generated.at("Container")}})),
            (Answer{{"errorCode", "0"}}));
  // A request in a named container, twice: the second opens it again.
  for (int round = 0; round < 2; ++round) {
    const Answer request = AskOne("/PelSm2CfcaGenP10Encpubkey", WithCsp({{"Container", named}, {"DN", "CN=Named"}}));
    ASSERT_EQ(request.at("errorCode"), "0");
    WriteFile(F("named.req"), FromBase64(request.at("P10")));
    Shell("openssl req -inform DER -in " + Q("named.req") + " -verify -vfyopt " + kDistId + " -noout");
    EXPECT_EQ(FromBase64(request.at("Pubkey")).size(), 91u);
  }
  // Signing without a container or data is keyhold's failure, not an empty success.
  const Answer unsigned_ = AskOne("/PelSm2CfcaSignData", WithCsp({{"Container", named}}));
  EXPECT_EQ(unsigned_.count("Data"), 0u);
  EXPECT_EQ(unsigned_.at("errorCode").rfind("signData|", 0), 0u) << unsigned_.at("errorCode");
}

// With a GBK ANSI code page the data to sign reaches keyhold converted once:
// the signature is over the text the page sent, and a text that would arrive
// cut short is refused rather than signed altered.
class CfcaEnrollGbk : public CfcaEnroll {
 protected:
  void SetUp() override {
    options_.extraIni = {"[settings]", "ansicodepage=936"};
    CfcaEnroll::SetUp();
  }
};

TEST_F(CfcaEnrollGbk, ChineseDataIsSignedAsSent) {
  const Answer generated = AskOne("/PelSm2CfcaGenContainerP10Encpubkey", WithCsp({{"DN", "CN=王五, C=CN"}}));
  ASSERT_EQ(generated.at("errorCode"), "0");
  WriteFile(F("gbk.req"), FromBase64(generated.at("P10")));
  const std::string verified = Shell("openssl req -inform DER -in " + Q("gbk.req") + " -verify -vfyopt " + kDistId +
                                     " -noout -subject -nameopt sep_comma_plus_space,utf8,sname");
  EXPECT_NE(verified.find("CN=王五"), std::string::npos) << verified;
  Shell("openssl req -inform DER -in " + Q("gbk.req") + " -pubkey -noout -out " + Q("gbk.pub"));
  const std::string data = "转账 100 元";
  const Answer signature =
      AskOne("/PelSm2CfcaSignData", WithCsp({{"Container", generated.at("Container")}, {"PlantText", data}}));
  ASSERT_EQ(signature.at("errorCode"), "0");
  WriteFile(F("gbk.data"), data);
  WriteFile(F("gbk.sig"), FromBase64(signature.at("Data")));
  EXPECT_NE(Shell("openssl dgst -sm3 -verify " + Q("gbk.pub") + " -sigopt " + kDistId + " -signature " + Q("gbk.sig") +
                  " " + Q("gbk.data"))
                .find("Verified OK"),
            std::string::npos);
  // A zero byte would cut the text short: refused, nothing signed.
  EXPECT_EQ(AskOne("/PelSm2CfcaSignData", WithCsp({{"Container", generated.at("Container")},
                                                   {"PlantText", std::string("abc\0def", 7)}})),
            (Answer{{"errorCode", "-1"}}));
}

}  // namespace
}  // namespace enrolltest
