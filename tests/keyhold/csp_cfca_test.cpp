// The CFCA SM2 CSP operations through keyhold.so against an SM2 test CA made
// with the openssl command line (SM3 with SM2, distid 1234567812345678):
// request and exchange key, the signing certificate, an enveloped
// encryption key built with openssl, SM2 signatures judged by openssl dgst.
#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "cert_fixture.h"
#include "csp_fixture.h"
#include "platform/known_folders.h"

namespace keyhold_test {
namespace {

using testsupport::ShellQuote;

constexpr char kDistId[] = "distid:1234567812345678";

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

class CspCfca : public CspTest {
 protected:
  void SetUp() override {
    CspTest::SetUp();
    OpenSsl("ecparam -name SM2 -genkey -noout -out " + Q("ca.key"));
    OpenSsl("req -x509 -new -key " + Q("ca.key") + " -sm3 -sigopt " + kDistId +
            " -subj '/CN=SM2 Test CA' -days 30 -out " + Q("ca.pem"));
  }
  std::string Q(const std::string& name) { return ShellQuote(files_ / name); }
  std::string File(const std::string& name) { return testsupport::ReadFile(files_ / name); }
  std::string Issue(const std::string& requestFile, const std::string& serial, const std::string& name) {
    OpenSsl("x509 -req -inform DER -in " + Q(requestFile) + " -vfyopt " + kDistId + " -CA " + Q("ca.pem") +
            " -CAkey " + Q("ca.key") + " -sm3 -sigopt " + kDistId + " -set_serial " + serial +
            " -days 10 -out " + Q(name + ".pem"));
    return File(name + ".pem");
  }
};

TEST_F(CspCfca, Sm2EnrollmentEndToEnd) {
  SetCfcaProvider(kSm2Provider);
  Bstr dn{std::string("CN=SM2 User, O=Example, C=CN")};
  VARIANT list;
  VariantInit(&list);
  ASSERT_EQ(KH_FN(lib_, sm_csp_cfca_genContainerP10Encpubkey)(handle_, dn.get(), &list), 0) << TakeError();
  auto texts = ListTexts(list);
  VariantClear(&list);
  ASSERT_TRUE(texts);
  ASSERT_EQ(texts->size(), 3u);
  const std::string container = (*texts)[0];
  EXPECT_EQ(container.size(), 36u);

  // The request verifies with the SM2 identity, and carries no attributes.
  const std::string request = DecodeBase64((*texts)[1]);
  Put("sign.req", request);
  const std::string shown = OpenSsl("req -inform DER -in " + Q("sign.req") + " -verify -vfyopt " +
                                    std::string(kDistId) + " -noout -text");
  EXPECT_NE(shown.find("verify OK"), std::string::npos) << shown;
  EXPECT_NE(shown.find("SM2-with-SM3"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("emailAddress"), std::string::npos);

  // The exchange public key: a 91-byte SubjectPublicKeyInfo of an SM2 point.
  const std::string exchange = DecodeBase64((*texts)[2]);
  ASSERT_EQ(exchange.size(), 91u);
  EXPECT_EQ(testsupport::ToHex(exchange.substr(0, 27)),
            "3059301306072a8648ce3d020106082a811ccf5501822d03420004");

  // The signing certificate into the last request's container.
  const std::string signPem = Issue("sign.req", "0x5001", "sign");
  Bstr empty{std::string("")}, signText{signPem};
  ASSERT_EQ(KH_FN(lib_, sm_csp_cfca_importSignX509Cert)(handle_, empty.get(), signText.get()), 0) << TakeError();

  // The CA's encryption key pair, enveloped: the SM4 key under the signing
  // key (SM2 encryption by openssl), the private value under SM4-ECB.
  EVP_PKEY* encKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
  ASSERT_NE(encKey, nullptr);
  BIGNUM* d = nullptr;
  unsigned char point[65];
  size_t pointLength = 0;
  ASSERT_EQ(EVP_PKEY_get_bn_param(encKey, OSSL_PKEY_PARAM_PRIV_KEY, &d), 1);
  ASSERT_EQ(EVP_PKEY_get_octet_string_param(encKey, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &pointLength), 1);
  std::string privateValue(32, '\0');
  BN_bn2binpad(d, reinterpret_cast<unsigned char*>(privateValue.data()), 32);
  BN_free(d);
  {
    BIO* bio = BIO_new_file((files_ / "enc.key").c_str(), "w");
    ASSERT_NE(bio, nullptr);
    PEM_write_bio_PrivateKey(bio, encKey, nullptr, nullptr, 0, nullptr, nullptr);
    BIO_free(bio);
  }
  EVP_PKEY_free(encKey);
  OpenSsl("req -new -key " + Q("enc.key") + " -sm3 -sigopt " + kDistId +
          " -subj '/CN=SM2 User/O=Example' -outform DER -out " + Q("enc.req"));
  const std::string encPem = Issue("enc.req", "0x5002", "enc");
  OpenSsl("x509 -in " + Q("sign.pem") + " -pubkey -noout -out " + Q("sign.pub"));
  const std::string sm4Key = "0123456789abcdeffedcba9876543210";
  Put("sm4.key", testsupport::FromHex(sm4Key));
  const std::string wrappedSm4 = OpenSsl("pkeyutl -encrypt -pubin -inkey " + Q("sign.pub") + " -in " + Q("sm4.key"));
  Put("d.bin", privateValue);
  const std::string wrappedPrivate = OpenSsl("enc -sm4-ecb -nopad -K " + sm4Key + " -in " + Q("d.bin"));
  const std::string sm4Oid = testsupport::FromHex("06082a811ccf55016801");
  const std::string envelope =
      Tlv(0x30, Tlv(0x30, sm4Oid) + wrappedSm4 +
                    Tlv(0x03, std::string(1, '\0') + std::string(reinterpret_cast<char*>(point), pointLength)) +
                    Tlv(0x03, std::string(1, '\0') + wrappedPrivate));
  Bstr encText{encPem}, envelopeText{Base64(envelope)};
  ASSERT_EQ(KH_FN(lib_, sm_csp_cfca_importEncX509Cert)(handle_, empty.get(), encText.get(), envelopeText.get()), 0)
      << TakeError();
  EXPECT_EQ(testsupport::ReadFile(platform::UserTempDir() + "/Software/Corvane/Enroll/Cert/SMCSPCFCAContainer.dat"),
            "");
  KH_LONG count = 0;
  ASSERT_EQ(KH_FN(lib_, sm_csp_cfca_getCountOfCert)(handle_, &count), 0);
  EXPECT_EQ(count, 2);

  // SM2 signatures over a text and over bytes, verified by openssl.
  Bstr name{container}, data{std::string("转账 100 元")}, signature, byteSignature;
  ASSERT_EQ(KH_FN(lib_, sm_csp_cfca_signData)(handle_, name.get(), data.get(), signature.out()), 0) << TakeError();
  Put("data.txt", "转账 100 元");
  Put("data.sig", DecodeBase64(signature.utf8()));
  EXPECT_NE(OpenSsl("dgst -sm3 -verify " + Q("sign.pub") + " -sigopt " + kDistId + " -signature " + Q("data.sig") +
                    " " + Q("data.txt"))
                .find("Verified OK"),
            std::string::npos);
  Bstr bytes{Base64("转账 100 元")};
  ASSERT_EQ(KH_FN(lib_, sm_csp_cfca_signDataOfBytesBase64)(handle_, name.get(), bytes.get(), byteSignature.out()),
            0);
  Put("bytes.sig", DecodeBase64(byteSignature.utf8()));
  EXPECT_NE(OpenSsl("dgst -sm3 -verify " + Q("sign.pub") + " -sigopt " + kDistId + " -signature " +
                    Q("bytes.sig") + " " + Q("data.txt"))
                .find("Verified OK"),
            std::string::npos);

  Bstr out{std::string("x")};
  EXPECT_EQ(KH_FN(lib_, sm_csp_cfca_signData)(handle_, name.get(), empty.get(), out.out()), 1);
  EXPECT_EQ(TakeError(), "signData|0:Param fail!, 0");
  // Bytes that are not Base64, or Base64 of nothing, are not signed.
  for (const char* bad : {"!!!!", "===="}) {
    Bstr notBase64{std::string(bad)};
    EXPECT_EQ(KH_FN(lib_, sm_csp_cfca_signDataOfBytesBase64)(handle_, name.get(), notBase64.get(), out.out()), 1)
        << bad;
    EXPECT_EQ(TakeError(), "signDataOfBytesBase64|0:Base64 data format is illegal, 0") << bad;
  }
}

TEST_F(CspCfca, RequestsInNamedContainersAndEmptyNames) {
  Bstr dn{std::string("")}, container{std::string("kh-sm2")};
  VARIANT list;
  VariantInit(&list);
  EXPECT_EQ(KH_FN(lib_, sm_csp_cfca_genP10Encpubkey)(handle_, container.get(), dn.get(), &list), 1);
  EXPECT_EQ(TakeError(), "genP10Encpubkey|0:Have no Provider to have been set, 0");
  SetCfcaProvider(kSm2Provider);
  for (int round = 0; round < 2; ++round) {  // the second round opens the existing container
    ASSERT_EQ(KH_FN(lib_, sm_csp_cfca_genP10Encpubkey)(handle_, container.get(), dn.get(), &list), 0)
        << TakeError();
    auto texts = ListTexts(list);
    VariantClear(&list);
    ASSERT_TRUE(texts);
    ASSERT_EQ(texts->size(), 2u);
    const std::string request = DecodeBase64((*texts)[0]);
    EXPECT_NE(request.find(std::string("\x02\x01\x00\x30\x00\x30\x59", 7)), std::string::npos);
    Put("empty.req", request);
    OpenSsl("req -inform DER -in " + Q("empty.req") + " -verify -vfyopt " + std::string(kDistId) + " -noout");
  }
  EXPECT_EQ(KH_FN(lib_, sm_csp_cfca_genP10Encpubkey)(handle_, nullptr, dn.get(), &list), 1);
  EXPECT_EQ(TakeError(), "genP10Encpubkey|0:Param fail, 0");
}

}  // namespace
}  // namespace keyhold_test
