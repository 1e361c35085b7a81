// Route table 3 through the running service, the enrollment road on the soft
// token against an SM2 test CA made with the openssl command line: request,
// signing certificate, an encryption key pair enveloped by openssl, exports,
// signatures judged by openssl and sm-crypto, encryption both ways with
// openssl, the certificate scan, containers and the token's data file.
#include <gtest/gtest.h>

#include "enroll_service_fixture.h"
#include "skf_test_support.h"

namespace enrolltest {
namespace {

using testsupport::FromHex;
using testsupport::ReadFile;
using testsupport::ToHex;
using testsupport::WriteFile;

class SkfEnroll : public EnrollService {
 protected:
  // The device selected by serial number, the user PIN.
  FormParams Selected(FormParams params) {
    params.insert(params.end(), {{"SkfDeviceType", "1"},
                                 {"Provider", kVendor},
                                 {"DevSN2Name", "SN0001"},
                                 {"bDevSN", "true"},
                                 {"PIN", kUserPin}});
    return params;
  }
  // The CA's encryption key pair <encName> for the holder of <signCert>, as
  // the parts "/PelSm2SkfGetEnveloped" takes: the private value under an SM4
  // session key, the session key SM2-encrypted to the signing key (x||y||hash,
  // length, cipher).
  FormParams EnvelopeParts(const std::string& signCert, const std::string& encName) {
    std::string privateValue, point;
    KeyParts(encName + ".key", privateValue, point);
    const std::string sessionKey = FromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    WriteFile(F("session"), sessionKey);
    Shell("openssl pkeyutl -encrypt -certin -inkey " + Q(signCert + ".pem") + " -in " + Q("session") + " -out " +
          Q("session.der"));
    std::string x, y, hash, sessionCipher;
    EXPECT_TRUE(skftest::CipherFromDer(ReadFile(F("session.der")), x, y, hash, sessionCipher));
    std::string compact = x + y + hash;
    compact += static_cast<char>(sessionCipher.size());
    compact += std::string(3, '\0') + sessionCipher;
    WriteFile(F("priv"), privateValue);
    Shell("openssl enc -sm4-ecb -nopad -K " + ToHex(sessionKey) + " -in " + Q("priv") + " -out " + Q("priv.enc"));
    return {{"X509Cert", Base64(ReadFile(F(encName + ".der")))},
            {"EncPrikey", Base64(ReadFile(F("priv.enc")))},
            {"UKEK", Base64(compact)}};
  }
  std::string Envelope(const std::string& signCert, const std::string& encName) {
    FormParams parts = EnvelopeParts(signCert, encName);
    parts.emplace_back("SGDSMECB", "SM4");
    // Needs no device: no selection, no PIN.
    const Answer envelope = AskOne("/PelSm2SkfGetEnveloped", parts);
    EXPECT_EQ(envelope.at("errorCode"), "0");
    return envelope.count("Data") ? envelope.at("Data") : std::string();
  }
};

TEST_F(SkfEnroll, WholeRoadAgainstAnSm2TestCa) {
  MakeSm2Ca();
  // The request in a new container, verified by openssl with the SM2 identity.
  const Answer generated = AskOne("/PelSm2SkfGenContainerP10",
                                  Selected({{"DN", "CN=李四 Token, O=Corvane Test, C=CN"}, {"ID", ""}, {"bID", "true"}}));
  ASSERT_EQ(generated.at("errorCode"), "0");
  const std::string container = generated.at("Container");
  EXPECT_EQ(container.size(), 36u);
  WriteFile(F("req.der"), FromBase64(generated.at("P10")));
  const std::string verified = Shell("openssl req -inform DER -in " + Q("req.der") + " -verify -vfyopt " + kDistId +
                                     " -noout -subject -nameopt sep_comma_plus_space,utf8,sname");
  EXPECT_NE(verified.find("verify OK"), std::string::npos) << verified;
  EXPECT_NE(verified.find("CN=李四 Token"), std::string::npos) << verified;

  // The signing certificate, then the enveloped encryption key pair with its
  // certificate.
  IssueFromBase64(generated.at("P10"), "0x1001", "sign");
  EXPECT_EQ(AskOne("/PelSm2SkfImportSignX509Cert", Selected({{"Container", container}, {"X509Cert", ReadFile(F("sign.pem"))}})),
            (Answer{{"errorCode", "0"}}));
  MakeKeyAndCertificate("enc", "/C=CN/O=Corvane Test/CN=Token Enc", "0x1002");
  const std::string envelope = Envelope("sign", "enc");
  WriteFile(F("envelope.der"), FromBase64(envelope));
  const std::string parsed = Shell("openssl asn1parse -inform DER -in " + Q("envelope.der"));
  EXPECT_NE(parsed.find(":1.2.156.10197.1.104"), std::string::npos) << parsed;
  EXPECT_EQ(AskOne("/PelSm2SkfImportEncX509Cert",
                   Selected({{"Container", container}, {"X509Cert", ReadFile(F("enc.pem"))}, {"EncPrikey", envelope}})),
            (Answer{{"errorCode", "0"}}));

  // Both certificates come back as issued.
  EXPECT_EQ(AskOne("/PelSm2SkfExportSignX509Cert", Selected({{"Container", container}})),
            (Answer{{"Data", Base64(ReadFile(F("sign.der")))}, {"errorCode", "0"}}));
  EXPECT_EQ(AskOne("/PelSm2SkfExportEncX509Cert", Selected({{"Container", container}})),
            (Answer{{"Data", Base64(ReadFile(F("enc.der")))}, {"errorCode", "0"}}));

  // A signature openssl and sm-crypto accept, and the token's own check.
  const std::string data = "Token text, 中文 & more";
  const Answer signature =
      AskOne("/PelSm2SkfSignData", Selected({{"Container", container}, {"PlantText", data}, {"ID", ""}, {"bID", "true"}}));
  ASSERT_EQ(signature.at("errorCode"), "0");
  EXPECT_TRUE(OpensslVerifies("sign", data, signature.at("Data")));
  EXPECT_TRUE(SmCryptoVerifies("sign", data, signature.at("Data")));
  const FormParams check = {{"Container", container}, {"SignData", signature.at("Data")}, {"ID", ""}, {"bID", "true"}};
  FormParams good = check, changed = check, noFlag = {{"Container", container}, {"PlantText", data}};
  good.emplace_back("PlantText", data);
  changed.emplace_back("PlantText", data + ".");
  EXPECT_EQ(AskOne("/PelSm2SkfVerifySignData", Selected(good)), (Answer{{"errorCode", "0"}}));
  EXPECT_EQ(AskOne("/PelSm2SkfVerifySignData", Selected(changed)).at("errorCode").rfind("verifySignData|6:ECCVerify, ", 0),
            0u);
  EXPECT_EQ(AskOne("/PelSm2SkfSignData", Selected(noFlag)), (Answer{{"errorCode", "-1"}}));

  // Encryption to the imported key, opened by openssl; openssl's cipher
  // opened by the token.
  const std::string plain = "to the encryption key, 加密";
  const Answer cipher = AskOne("/PelSm2SkfEncryptData", Selected({{"Container", container}, {"PlantText", plain}}));
  ASSERT_EQ(cipher.at("errorCode"), "0");
  WriteFile(F("c1.der"), FromBase64(cipher.at("Data")));
  EXPECT_EQ(Shell("openssl pkeyutl -decrypt -inkey " + Q("enc.key") + " -in " + Q("c1.der")), plain);
  const std::string plain2 = "from openssl to the token, 解密";
  WriteFile(F("plain2"), plain2);
  Shell("openssl pkeyutl -encrypt -certin -inkey " + Q("enc.pem") + " -in " + Q("plain2") + " -out " + Q("c2.der"));
  EXPECT_EQ(AskOne("/PelSm2SkfDecryptData",
                   Selected({{"Container", container}, {"EncryptText", Base64(ReadFile(F("c2.der")))}})),
            (Answer{{"Data", plain2}, {"errorCode", "0"}}));

  // The scan over every token finds both certificates.
  EXPECT_EQ(Ask("/PelSm2SkfGetCountOfCert"), R"([{"CertCount":"2"}])");
  const Answer first = AskOne("/PelSm2SkfGetCertInfo", {{"CertIndex", "0"}});
  ASSERT_EQ(first.at("errorCode"), "0");
  EXPECT_EQ(first.size(), 12u);
  EXPECT_EQ(DecodeTwice(first.at("Provider")), kVendor);
  EXPECT_EQ(DecodeTwice(first.at("Device")), "dev1");
  EXPECT_EQ(DecodeTwice(first.at("DeviceSN")), "SN0001");
  EXPECT_EQ(DecodeTwice(first.at("application")), "app1");
  EXPECT_EQ(DecodeTwice(first.at("Container")), container);
  EXPECT_NE(DecodeTwice(first.at("DN")).find("CN=李四 Token"), std::string::npos) << first.at("DN");
  EXPECT_EQ(DecodeTwice(first.at("Issuer")), "CN=Test SM2 CA, O=Corvane Test, C=CN");
  EXPECT_EQ(DecodeTwice(first.at("CertSN")), "1001");
  EXPECT_EQ(DecodeTwice(first.at("CertPurpose")), "AT_SIGNATURE");
  EXPECT_EQ(DecodeTwice(AskOne("/PelSm2SkfGetCertInfo", {{"CertIndex", "1"}}).at("CertPurpose")), "AT_KEYEXCHANGE");
  EXPECT_EQ(AskOne("/PelSm2SkfGetCertInfo", {{"CertIndex", "2"}}), (Answer{{"errorCode", "-20084"}}));
  EXPECT_EQ(AskOne("/PelSm2SkfGetCertInfo", {{"CertIndex", "-1"}}), (Answer{{"errorCode", "-20084"}}));
}

TEST_F(SkfEnroll, ImportsIntoTheLastGeneratedContainer) {
  MakeSm2Ca();
  // A request in a named container, then both certificates at once without a
  // container: keyhold's record of the last generation picks it.
  const Answer request =
      AskOne("/PelSm2SkfGenP10", Selected({{"Container", "named"}, {"DN", "CN=Named"}, {"ID", Base64("alice")}, {"bID", "true"}}));
  ASSERT_EQ(request.at("errorCode"), "0");
  WriteFile(F("named.req"), FromBase64(request.at("Data")));
  EXPECT_NE(Shell("openssl req -inform DER -in " + Q("named.req") + " -verify -vfyopt distid:alice -noout").find("verify OK"),
            std::string::npos);
  IssueFromFile("named.req", "0x2001", "sign", "alice");
  MakeKeyAndCertificate("enc", "/CN=Named Enc", "0x2002");
  const std::string envelope = Envelope("sign", "enc");
  EXPECT_EQ(AskOne("/PelSm2SkfImportSignEncX509Cert",
                   Selected({{"SignCert", ReadFile(F("sign.pem"))}, {"EncCert", ReadFile(F("enc.pem"))}, {"EncPrikey", envelope}})),
            (Answer{{"errorCode", "0"}}));
  EXPECT_EQ(AskOne("/PelSm2SkfExportEncX509Cert", Selected({{"Container", "named"}})).at("Data"),
            Base64(ReadFile(F("enc.der"))));
  // A signing certificate the container's key does not match: "-1".
  EXPECT_EQ(AskOne("/PelSm2SkfImportSignEncX509Cert", Selected({{"SignCert", ReadFile(F("enc.pem"))}})),
            (Answer{{"errorCode", "-1"}}));
  // The signature with the user ID verifies only with that ID.
  const Answer signature = AskOne(
      "/PelSm2SkfSignData", Selected({{"Container", "named"}, {"PlantText", "abc"}, {"ID", Base64("alice")}, {"bID", "true"}}));
  ASSERT_EQ(signature.at("errorCode"), "0");
  WriteFile(F("abc"), "abc");
  WriteFile(F("abc.sig"), FromBase64(signature.at("Data")));
  EXPECT_NE(Shell("openssl dgst -sm3 -verify " + testsupport::ShellQuote(PublicKeyOf("sign")) +
                  " -sigopt distid:alice -signature " + Q("abc.sig") + " " + Q("abc"))
                .find("Verified OK"),
            std::string::npos);
  EXPECT_EQ(AskOne("/PelSm2SkfVerifySignData", Selected({{"Container", "named"},
                                                          {"PlantText", "abc"},
                                                          {"SignData", signature.at("Data")},
                                                          {"ID", Base64("alice")},
                                                          {"bID", "true"}})),
            (Answer{{"errorCode", "0"}}));
  EXPECT_NE(AskOne("/PelSm2SkfVerifySignData", Selected({{"Container", "named"},
                                                          {"PlantText", "abc"},
                                                          {"SignData", signature.at("Data")},
                                                          {"ID", ""},
                                                          {"bID", "true"}}))
                .at("errorCode"),
            "0");
  // Envelope parameter checks need no device.
  FormParams parts = EnvelopeParts("sign", "enc");
  parts.emplace_back("SGDSMECB", "sm4");
  EXPECT_EQ(AskOne("/PelSm2SkfGetEnveloped", parts), (Answer{{"errorCode", "-1"}}));
}

// The element of DER `der` that starts at `at` (identifier, length, content)
// with its content, and `at` moved past it; empty when it does not fit.
struct DerPart {
  std::string whole, content;
};
DerPart DerElement(const std::string& der, size_t& at) {
  if (at + 2 > der.size()) return {};
  size_t header = 2;
  size_t length = static_cast<unsigned char>(der[at + 1]);
  if (length & 0x80) {
    const size_t count = length & 0x7F;
    if (count == 0 || count > 3 || at + 2 + count > der.size()) return {};
    length = 0;
    for (size_t i = 0; i < count; ++i) length = (length << 8) | static_cast<unsigned char>(der[at + 2 + i]);
    header += count;
  }
  if (at + header + length > der.size()) return {};
  DerPart part{der.substr(at, header + length), der.substr(at + header, length)};
  at += header + length;
  return part;
}

TEST_F(SkfEnroll, WithoutTheIdentityRequestAndSignatureCoverTheBareDigest) {
  // bID=false: no Z, so openssl checks both only over the SM3 digest it is
  // given, never with the SM2 identity.
  const Answer generated =
      AskOne("/PelSm2SkfGenContainerP10", Selected({{"DN", "CN=No Identity"}, {"ID", ""}, {"bID", "false"}}));
  ASSERT_EQ(generated.at("errorCode"), "0");
  const std::string request = FromBase64(generated.at("P10"));
  WriteFile(F("noid.req"), request);
  Shell("openssl req -inform DER -in " + Q("noid.req") + " -pubkey -noout -out " + Q("noid.pub"));
  const auto withZ = testsupport::RunCommand(
      "openssl req -inform DER -in " + Q("noid.req") + " -verify -vfyopt " + kDistId + " -noout", {}, true);
  EXPECT_EQ(withZ.output.find("verify OK"), std::string::npos) << withZ.output;
  // CertificationRequest ::= SEQUENCE { info, algorithm, BIT STRING signature }
  size_t at = 0;
  const std::string fields = DerElement(request, at).content;
  at = 0;
  const std::string info = DerElement(fields, at).whole;
  DerElement(fields, at);
  const std::string bits = DerElement(fields, at).content;
  ASSERT_FALSE(info.empty());
  ASSERT_GT(bits.size(), 1u);
  WriteFile(F("info.der"), info);
  WriteFile(F("info.sig"), bits.substr(1));  // after the count of unused bits
  Shell("openssl dgst -sm3 -binary -out " + Q("info.sm3") + " " + Q("info.der"));
  EXPECT_NE(Shell("openssl pkeyutl -verify -pubin -inkey " + Q("noid.pub") + " -in " + Q("info.sm3") + " -sigfile " +
                  Q("info.sig"))
                .find("Signature Verified Successfully"),
            std::string::npos);

  const Answer signature = AskOne("/PelSm2SkfSignData", Selected({{"Container", generated.at("Container")},
                                                                  {"PlantText", "abc"},
                                                                  {"ID", ""},
                                                                  {"bID", "false"}}));
  ASSERT_EQ(signature.at("errorCode"), "0");
  WriteFile(F("abc"), "abc");
  WriteFile(F("abc.sig"), FromBase64(signature.at("Data")));
  Shell("openssl dgst -sm3 -binary -out " + Q("abc.sm3") + " " + Q("abc"));
  EXPECT_NE(Shell("openssl pkeyutl -verify -pubin -inkey " + Q("noid.pub") + " -in " + Q("abc.sm3") + " -sigfile " +
                  Q("abc.sig"))
                .find("Signature Verified Successfully"),
            std::string::npos);
  const auto rawin = testsupport::RunCommand("openssl pkeyutl -verify -rawin -digest sm3 -pkeyopt " +
                                                 std::string(kDistId) + " -pubin -inkey " + Q("noid.pub") + " -in " +
                                                 Q("abc") + " -sigfile " + Q("abc.sig"),
                                             {}, true);
  EXPECT_NE(rawin.exitCode, 0) << rawin.output;
}

TEST_F(SkfEnroll, ContainersKeyPairsAndTheDataFile) {
  const Answer generated = AskOne("/PelSm2SkfGenContainer", Selected({}));
  ASSERT_EQ(generated.at("errorCode"), "0");
  EXPECT_EQ(generated.at("Container").size(), 36u);
  EXPECT_EQ(AskOne("/PelSm2SkfCreateContainer", Selected({{"Container", "second"}})), (Answer{{"errorCode", "0"}}));
  EXPECT_EQ(AskOne("/PelSm2SkfDeleteContainer", Selected({{"Container", "second"}})), (Answer{{"errorCode", "0"}}));
  EXPECT_EQ(AskOne("/PelSm2SkfDeleteContainer", Selected({{"Container", "second"}})).at("errorCode").rfind(
                "deleteContainer|1:DeleteContainer, ", 0),
            0u);
  // A key pair alone: the point comes back, openssl reads it.
  const Answer pair = AskOne("/PelSm2SkfGenContainerECCKeyPair", Selected({{"Container", "pair"}}));
  ASSERT_EQ(pair.at("errorCode"), "0");
  EXPECT_EQ(pair.at("Container"), "pair");
  const std::string point = FromBase64(pair.at("P10"));
  ASSERT_EQ(point.size(), 65u);
  WriteFile(F("pair.spki"), FromHex("3059301306072a8648ce3d020106082a811ccf5501822d034200") + point);
  Shell("openssl pkey -pubin -inform DER -in " + Q("pair.spki") + " -noout");
  // Exports of a container without certificates: keyhold's failure.
  EXPECT_EQ(AskOne("/PelSm2SkfExportSignX509Cert", Selected({{"Container", "pair"}})).count("Data"), 0u);

  // The data file: written through the ANSI code page, read back encoded twice.
  EXPECT_EQ(AskOne("/PelSm2SkfReadData", Selected({})), (Answer{{"Data", ""}, {"errorCode", "0"}}));
  const std::string text = "token note: 中文, \"quoted\" & 100%";
  EXPECT_EQ(AskOne("/PelSm2SkfWriteData", Selected({{"Data", text}})), (Answer{{"errorCode", "0"}}));
  const Answer read = AskOne("/PelSm2SkfReadData", Selected({}));
  EXPECT_EQ(read.at("errorCode"), "0");
  EXPECT_EQ(DecodeTwice(read.at("Data")), text);
  EXPECT_EQ(AskOne("/PelSm2SkfWriteData", Selected({{"Data", ""}})).at("errorCode").rfind("writeData|0:Param fail", 0),
            0u);
}

// With a GBK ANSI code page, the container name of every operation reaches the
// token the same way: a key pair made under a Chinese name serves signing and
// the enveloped key import under that name.
class SkfEnrollGbk : public SkfEnroll {
 protected:
  void SetUp() override {
    options_.extraIni = {"[settings]", "ansicodepage=936"};
    SkfEnroll::SetUp();
  }
};

TEST_F(SkfEnrollGbk, ChineseContainerNamesAreConvertedOnce) {
  MakeSm2Ca();
  const std::string name = "密钥一";
  const Answer pair = AskOne("/PelSm2SkfGenContainerECCKeyPair", Selected({{"Container", name}}));
  ASSERT_EQ(pair.at("errorCode"), "0");
  const Answer signature =
      AskOne("/PelSm2SkfSignData", Selected({{"Container", name}, {"PlantText", "abc"}, {"ID", ""}, {"bID", "false"}}));
  EXPECT_EQ(signature.at("errorCode"), "0");
  EXPECT_FALSE(signature.count("Data") == 0 || signature.at("Data").empty());
  // The key pair's point signs a certificate request made by openssl for the
  // envelope: the session key is sealed to that point.
  const std::string point = FromBase64(pair.at("P10"));
  WriteFile(F("pair.spki"), FromHex("3059301306072a8648ce3d020106082a811ccf5501822d034200") + point);
  Shell("openssl pkey -pubin -inform DER -in " + Q("pair.spki") + " -out " + Q("pair.pub"));
  MakeKeyAndCertificate("enc", "/CN=Gbk Enc", "0x3002");
  std::string privateValue, encPoint;
  KeyParts("enc.key", privateValue, encPoint);
  const std::string sessionKey = FromHex("00112233445566778899aabbccddeeff");
  WriteFile(F("session"), sessionKey);
  Shell("openssl pkeyutl -encrypt -pubin -inkey " + Q("pair.pub") + " -in " + Q("session") + " -out " + Q("session.der"));
  std::string x, y, hash, sessionCipher;
  ASSERT_TRUE(skftest::CipherFromDer(ReadFile(F("session.der")), x, y, hash, sessionCipher));
  std::string compact = x + y + hash;
  compact += static_cast<char>(sessionCipher.size());
  compact += std::string(3, '\0') + sessionCipher;
  WriteFile(F("priv"), privateValue);
  Shell("openssl enc -sm4-ecb -nopad -K " + ToHex(sessionKey) + " -in " + Q("priv") + " -out " + Q("priv.enc"));
  const Answer envelope = AskOne("/PelSm2SkfGetEnveloped", {{"X509Cert", Base64(ReadFile(F("enc.der")))},
                                                            {"SGDSMECB", "SM4"},
                                                            {"EncPrikey", Base64(ReadFile(F("priv.enc")))},
                                                            {"UKEK", Base64(compact)}});
  ASSERT_EQ(envelope.at("errorCode"), "0");
  EXPECT_EQ(AskOne("/PelSm2SkfImportEncSM2EnvelopedKey", Selected({{"Container", name}, {"EncPrikey", envelope.at("Data")}})),
            (Answer{{"errorCode", "0"}}));
  // The imported encryption key opens what openssl sealed to its certificate.
  WriteFile(F("plain"), "sealed for 密钥一");
  Shell("openssl pkeyutl -encrypt -certin -inkey " + Q("enc.pem") + " -in " + Q("plain") + " -out " + Q("c.der"));
  const Answer opened =
      AskOne("/PelSm2SkfDecryptData", Selected({{"Container", name}, {"EncryptText", Base64(ReadFile(F("c.der")))}}));
  EXPECT_EQ(opened, (Answer{{"Data", "sealed for 密钥一"}, {"errorCode", "0"}}));
}

}  // namespace
}  // namespace enrolltest
