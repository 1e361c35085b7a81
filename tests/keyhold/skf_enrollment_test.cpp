// The whole enrollment road on a token through keyhold's SKF exports, judged
// by the openssl command line and sm-crypto: a request for an SM2 test CA, the
// issued signing certificate, an encryption key pair delivered as an enveloped
// key made with openssl, then signing, verification, encryption and decryption.
#include <gtest/gtest.h>

#include "cert_fixture.h"
#include "skf_token_fixture.h"

namespace keyhold_test {
namespace {

using skftest::Shell;
using testsupport::FromHex;
using testsupport::ReadFile;
using testsupport::ShellQuote;
using testsupport::ToHex;
using testsupport::WriteFile;

constexpr char kDistId[] = "distid:1234567812345678";

class SkfEnrollment : public SkfToken {
 protected:
  std::string F(const std::string& name) const { return dir_ / name; }
  std::string Q(const std::string& name) const { return ShellQuote(F(name)); }
  // Writes the bytes of a Base64 text into a file of the work folder.
  void Decode(const std::string& base64, const std::string& file) {
    WriteFile(F(file + ".b64"), base64);
    Shell("openssl base64 -d -A -in " + Q(file + ".b64") + " -out " + Q(file));
  }
  // Issues a certificate for a request (DER or PEM) by the test CA.
  void Issue(const std::string& request, const std::string& form, const std::string& serial,
             const std::string& out) {
    Shell("openssl x509 -req -inform " + form + " -in " + Q(request) + " -CA " + Q("ca.pem") +
          " -CAkey " + Q("ca.key") + " -sm3 -sigopt " + kDistId + " -vfyopt " + kDistId +
          " -set_serial " + serial + " -days 30 -outform DER -out " + Q(out));
  }
  // 04 || X || Y of a certificate's key.
  std::string PublicPoint(const std::string& pem) {
    Shell("openssl x509 -in " + Q(pem) + " -pubkey -noout | openssl pkey -pubin -outform DER -out " +
          Q(pem + ".spki"));
    std::string spki = ReadFile(F(pem + ".spki"));
    return spki.substr(spki.size() - 65);
  }
};

// r || s (32 bytes each) of a DER SM2 signature.
std::string RawSignature(const std::string& der) {
  std::string out;
  size_t at = 2;
  for (int i = 0; i < 2 && at + 2 <= der.size(); ++i) {
    size_t length = static_cast<unsigned char>(der[at + 1]);
    std::string value = der.substr(at + 2, length);
    while (value.size() > 32 && value[0] == '\0') value.erase(0, 1);
    out += std::string(32 - value.size(), '\0') + value;
    at += 2 + length;
  }
  return out;
}

TEST_F(SkfEnrollment, WholeRoadAgainstAnSm2TestCa) {
  Shell("openssl genpkey -algorithm SM2 -out " + Q("ca.key"));
  Shell("openssl req -x509 -new -key " + Q("ca.key") + " -subj '/CN=Test SM2 CA' -sm3 -sigopt " +
        kDistId + " -days 30 -out " + Q("ca.pem"));

  // Providers, devices, applications and the selection.
  VARIANT list;
  VariantInit(&list);
  EXPECT_EQ(List(KH_FN(lib_, sm_skf_listProvider)(nullptr, &list), list),
            std::vector<std::string>{kVendor});
  EXPECT_EQ(List(KH_FN(lib_, sm_skf_listDevice)(handle_, B(kVendor).get(), &list), list),
            std::vector<std::string>{"dev1"});
  EXPECT_EQ(List(KH_FN(lib_, sm_skf_getDeviceInfo)(handle_, B(kVendor).get(), B("dev1").get(), &list),
                 list),
            (std::vector<std::string>{"SN0001", "Label1"}));
  EXPECT_EQ(List(KH_FN(lib_, sm_skf_listApplication)(handle_, B(kVendor).get(), B("dev1").get(),
                                                     &list),
                 list),
            std::vector<std::string>{"app1"});
  ASSERT_EQ(KH_FN(lib_, sm_skf_useDevice)(handle_, B(kVendor).get(), B("SN0001").get(), VARIANT_TRUE),
            0)
      << TakeError();
  VARIANT_BOOL ok = 0;
  ASSERT_EQ(KH_FN(lib_, sm_skf_VerifyPin)(handle_, B(kUserPin).get(), &ok), 0);
  ASSERT_EQ(ok, VARIANT_TRUE) << TakeError();

  // The request, verified by openssl, and the signing certificate.
  auto request = List(KH_FN(lib_, sm_skf_genContainerP10)(handle_, B("CN=Token User, O=Corvane, C=CN").get(),
                                                          B("").get(), VARIANT_TRUE, &list),
                      list);
  ASSERT_TRUE(request) << TakeError();
  ASSERT_EQ(request->size(), 2u);
  const std::string container = (*request)[0];
  EXPECT_EQ(container.size(), 36u);
  Decode((*request)[1], "req.der");
  std::string verified = Shell("openssl req -inform DER -in " + Q("req.der") + " -verify -vfyopt " +
                               kDistId + " -noout -subject 2>&1");
  EXPECT_NE(verified.find("verify OK"), std::string::npos) << verified;
  EXPECT_NE(verified.find("CN = Token User"), std::string::npos) << verified;
  Issue("req.der", "DER", "0x1001", "sign.der");
  Shell("openssl x509 -inform DER -in " + Q("sign.der") + " -out " + Q("sign.pem"));
  const std::string signDer = ReadFile(F("sign.der"));
  // The name the request left behind picks the container.
  EXPECT_EQ(KH_FN(lib_, sm_skf_importSignX509Cert)(handle_, B("").get(),
                                                   B(ReadFile(F("sign.pem"))).get()),
            0)
      << TakeError();

  // The encryption key pair: its private key under an SM4 session key, the
  // session key SM2-encrypted to the container's signing key, all by openssl.
  Shell("openssl genpkey -algorithm SM2 -out " + Q("enc.key"));
  Shell("openssl req -new -key " + Q("enc.key") + " -subj '/CN=Token User Enc' -sm3 -sigopt " + kDistId +
        " -out " + Q("enc.csr"));
  Issue("enc.csr", "PEM", "0x1002", "enc.der");
  Shell("openssl x509 -inform DER -in " + Q("enc.der") + " -out " + Q("enc.pem"));
  std::string priv, pub;
  ASSERT_TRUE(skftest::Sm2KeyParts(F("enc.key"), priv, pub));
  const std::string sessionKey = FromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
  WriteFile(F("session"), sessionKey);
  Shell("openssl pkeyutl -encrypt -certin -inkey " + Q("sign.pem") + " -in " + Q("session") +
        " -out " + Q("session.der"));
  std::string x, y, hash, sessionCipher;
  ASSERT_TRUE(skftest::CipherFromDer(ReadFile(F("session.der")), x, y, hash, sessionCipher));
  std::string compact = x + y + hash;
  compact += static_cast<char>(sessionCipher.size());
  compact += std::string(3, '\0') + sessionCipher;
  WriteFile(F("priv"), priv);
  Shell("openssl enc -sm4-ecb -nopad -K " + ToHex(sessionKey) + " -in " + Q("priv") + " -out " +
        Q("priv.enc"));
  Bstr envelope;
  ASSERT_EQ(KH_FN(lib_, sm_skf_getEnveloped)(nullptr, B(Base64(ReadFile(F("enc.der")))).get(), 0x401,
                                             B(Base64(ReadFile(F("priv.enc")))).get(),
                                             B(Base64(compact)).get(), envelope.out()),
            0)
      << TakeError();
  Decode(envelope.utf8(), "envelope.der");
  std::string parsed = Shell("openssl asn1parse -inform DER -in " + Q("envelope.der"));
  EXPECT_NE(parsed.find(":1.2.156.10197.1.104"), std::string::npos) << parsed;
  // A token that refuses both forms of the blob; then one that takes only the
  // second form (the coordinates also in the first half of their fields).
  Faults("SKF_ImportECCKeyPair * 0x0A000006\n");
  EXPECT_EQ(KH_FN(lib_, sm_skf_importEncSM2EnvelopedKey)(handle_, B(container).get(), envelope.get()), 1);
  EXPECT_EQ(TakeError(), "importEncSM2EnvelopedKey|3:ImportECCKeyPair, A000006");
  Faults("SKF_ImportECCKeyPair 3 0x0A000006\n");
  EXPECT_EQ(KH_FN(lib_, sm_skf_importEncX509Cert)(handle_, B("").get(), B(ReadFile(F("enc.pem"))).get(),
                                                  envelope.get()),
            0)
      << TakeError();
  Faults("");

  // Both certificates come back as issued.
  Bstr exported;
  ASSERT_EQ(KH_FN(lib_, sm_skf_exportSignX509Cert)(handle_, B(container).get(), exported.out()), 0);
  EXPECT_EQ(exported.utf8(), Base64(signDer));
  ASSERT_EQ(KH_FN(lib_, sm_skf_exportEncX509Cert)(handle_, B(container).get(), exported.out()), 0);
  EXPECT_EQ(exported.utf8(), Base64(ReadFile(F("enc.der"))));

  // A signature openssl accepts (sm-crypto judges it at the end), and our own verification.
  const std::string data = "Text signed on the token, \xe4\xb8\xad\xe6\x96\x87";
  WriteFile(F("data.txt"), data);
  Bstr signature;
  ASSERT_EQ(KH_FN(lib_, sm_skf_signData)(handle_, B(container).get(), B(data).get(), B("").get(),
                                         VARIANT_TRUE, signature.out()),
            0)
      << TakeError();
  Decode(signature.utf8(), "sig.der");
  Shell("openssl x509 -in " + Q("sign.pem") + " -pubkey -noout -out " + Q("signpub.pem"));
  std::string dgst = Shell("openssl dgst -sm3 -verify " + Q("signpub.pem") + " -sigopt " + kDistId +
                           " -signature " + Q("sig.der") + " " + Q("data.txt"));
  EXPECT_NE(dgst.find("Verified OK"), std::string::npos) << dgst;
  VARIANT_BOOL valid = 0;
  EXPECT_EQ(KH_FN(lib_, sm_skf_verifySignData)(handle_, B(container).get(), B(data).get(),
                                               signature.get(), B("").get(), VARIANT_TRUE, &valid),
            0);
  EXPECT_EQ(valid, VARIANT_TRUE);
  // The same bytes given as Base64 sign to a signature of the same text.
  Bstr bytesSignature;
  ASSERT_EQ(KH_FN(lib_, sm_skf_signDataOfBytesBase64)(handle_, B(container).get(), B(Base64(data)).get(),
                                                      B("").get(), VARIANT_TRUE, bytesSignature.out()),
            0);
  EXPECT_EQ(KH_FN(lib_, sm_skf_verifySignData)(handle_, B(container).get(), B(data).get(),
                                               bytesSignature.get(), B("").get(), VARIANT_TRUE, &valid),
            0);
  // Another text does not verify: a failure with the token's result.
  EXPECT_EQ(KH_FN(lib_, sm_skf_verifySignData)(handle_, B(container).get(), B("other").get(),
                                               signature.get(), B("").get(), VARIANT_TRUE, &valid),
            1);
  EXPECT_EQ(valid, VARIANT_FALSE);
  EXPECT_EQ(TakeError().rfind("verifySignData|6:ECCVerify, ", 0), 0u);

  // Encryption to the imported key, decrypted by openssl; openssl's cipher
  // decrypted by the token.
  const std::string plain = "to the encryption key";
  Bstr cipher;
  ASSERT_EQ(KH_FN(lib_, sm_skf_encryptData)(handle_, B(container).get(), B(plain).get(), cipher.out()), 0)
      << TakeError();
  Decode(cipher.utf8(), "c1.der");
  EXPECT_EQ(Shell("openssl pkeyutl -decrypt -inkey " + Q("enc.key") + " -in " + Q("c1.der")), plain);
  const std::string plain2 = "from openssl to the token";
  WriteFile(F("plain2"), plain2);
  Shell("openssl pkeyutl -encrypt -certin -inkey " + Q("enc.pem") + " -in " + Q("plain2") + " -out " +
        Q("c2.der"));
  Bstr decrypted;
  ASSERT_EQ(KH_FN(lib_, sm_skf_decryptData)(handle_, B(container).get(), B(Base64(ReadFile(F("c2.der")))).get(),
                                            decrypted.out()),
            0)
      << TakeError();
  EXPECT_EQ(decrypted.utf8(), plain2);

  // The scan finds both certificates of the container.
  KH_LONG count = -1;
  ASSERT_EQ(KH_FN(lib_, sm_skf_getCountOfCert)(handle_, &count), 0) << TakeError();
  ASSERT_EQ(count, 2);
  auto first = List(KH_FN(lib_, sm_skf_getCertInfo)(handle_, 0, &list), list);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 12u);
  EXPECT_EQ((*first)[0], kVendor);
  EXPECT_EQ((*first)[1], "dev1");
  EXPECT_EQ((*first)[2], "SN0001");
  EXPECT_EQ((*first)[3], "app1");
  EXPECT_EQ((*first)[4], container);
  EXPECT_NE((*first)[5].find("CN=Token User"), std::string::npos) << (*first)[5];
  EXPECT_EQ((*first)[6], "CN=Test SM2 CA");
  EXPECT_EQ((*first)[9], "1001");
  EXPECT_EQ((*first)[10], "AT_SIGNATURE");
  EXPECT_EQ((*first)[11], "1.2.156.10197.1.501");
  auto second = List(KH_FN(lib_, sm_skf_getCertInfo)(handle_, 1, &list), list);
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)[10], "AT_KEYEXCHANGE");
  EXPECT_EQ((*second)[9], "1002");
  for (KH_LONG index : {2, -1}) {
    EXPECT_EQ(KH_FN(lib_, sm_skf_getCertInfo)(handle_, index, &list), 1);
    EXPECT_EQ(TakeError(), "getCertInfo|0:Param fail, 0");
  }

  // sm-crypto accepts the token's signature too (last: a missing peer skips
  // only this, and fails under CI).
  REQUIRE_PEER(testsupport::HaveSmCrypto(), "sm-crypto");
  std::string answer = Shell(
      "NODE_PATH=" + ShellQuote(testsupport::SourceDir() + "/tests/peers/node_modules") + " node " +
          ShellQuote(testsupport::SourceDir() + "/tests/tokens/sm_crypto_peer.js"),
      "verify " + ToHex(PublicPoint("sign.pem")) + " " + ToHex(data) + " " +
          ToHex(RawSignature(ReadFile(F("sig.der")))) + " 1234567812345678\n");
  EXPECT_EQ(answer, "ok\n");
}

}  // namespace
}  // namespace keyhold_test

namespace keyhold_test {
namespace {

class SkfRequests : public SkfToken {
 protected:
  // openssl's verdict on a Base64 request, with the user ID it should use.
  std::string Verify(const std::string& request, const std::string& userId) {
    testsupport::WriteFile(dir_ / "req.b64", request);
    skftest::Shell("openssl base64 -d -A -in " + ShellQuote(dir_ / "req.b64") + " -out " +
                   ShellQuote(dir_ / "req.der"));
    return testsupport::RunCommand("openssl req -inform DER -in " + ShellQuote(dir_ / "req.der") +
                                       " -verify -vfyopt distid:" + userId + " -noout -subject",
                                   {}, true)
        .output;
  }
};

TEST_F(SkfRequests, UserIdsSubjectsAndReplacedKeys) {
  SelectAndLogIn();
  VARIANT list;
  VariantInit(&list);
  // An empty subject, the Z value over a user ID of the caller.
  auto first = List(KH_FN(lib_, sm_skf_genContainerP10)(handle_, B("").get(), B(Base64("alice")).get(),
                                                        VARIANT_TRUE, &list),
                    list);
  ASSERT_TRUE(first) << TakeError();
  std::string verdict = Verify((*first)[1], "alice");
  EXPECT_NE(verdict.find("verify OK"), std::string::npos) << verdict;
  EXPECT_NE(verdict.find("subject="), std::string::npos) << verdict;
  EXPECT_EQ(Verify((*first)[1], "1234567812345678").find("verify OK"), std::string::npos);

  // A new key pair in the same container: another request, also sound.
  Bstr second;
  ASSERT_EQ(KH_FN(lib_, sm_skf_genP10)(handle_, B((*first)[0]).get(), B("CN=Again, C=CN").get(),
                                       B("").get(), VARIANT_TRUE, second.out()),
            0)
      << TakeError();
  verdict = Verify(second.utf8(), "1234567812345678");
  EXPECT_NE(verdict.find("verify OK"), std::string::npos) << verdict;
  EXPECT_NE(verdict.find("CN = Again"), std::string::npos) << verdict;

  // A user ID that is not Base64: the container and its new key pair stay.
  EXPECT_EQ(KH_FN(lib_, sm_skf_genContainerP10)(handle_, B("CN=x").get(), B("QUJ").get(), VARIANT_TRUE, &list),
            1);
  EXPECT_EQ(TakeError(), "genContainerP10|0:Base64 data format is illegal, 0");
  auto containers = List(KH_FN(lib_, sm_skf_listContainer)(handle_, &list), list);
  ASSERT_TRUE(containers);
  EXPECT_EQ(containers->size(), 2u);
  // A subject with a key no one knows makes no request.
  Bstr none;
  EXPECT_EQ(KH_FN(lib_, sm_skf_genP10)(handle_, B((*first)[0]).get(), B("XX=1").get(), B("").get(),
                                       VARIANT_FALSE, none.out()),
            1);
  EXPECT_EQ(none.utf8(), "");
  EXPECT_EQ(TakeError(), "genP10|0:Param fail, 0");
}

}  // namespace
}  // namespace keyhold_test
