// The RSA CSP operator through keyhold.so: providers and containers, the
// certificate list, key pairs with PKCS#10 requests judged by
// `openssl req -verify`, and the data operations judged by openssl dgst and
// pkeyutl.
#include <gtest/gtest.h>

#include "cert_fixture.h"
#include "csp_fixture.h"
#include "platform/capi/capi.h"
#include "platform/known_folders.h"
#include "platform/registry.h"

namespace keyhold_test {
namespace {

using testsupport::ShellQuote;

class CspRsa : public CspTest {};

TEST_F(CspRsa, ProvidersAreListedUnderBothNames) {
  for (const char* name : {"rsa_csp_listProvider", "sm_csp_cfca_listProvider"}) {
    VARIANT list;
    VariantInit(&list);
    ASSERT_EQ(lib_.Get<decltype(&::rsa_csp_listProvider)>(name)(handle_, &list), 0) << name;
    auto names = ListTexts(list);
    VariantClear(&list);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::string>{"Microsoft Base Cryptographic Provider v1.0",
                                                "Microsoft Enhanced Cryptographic Provider v1.0",
                                                kAesProvider, kSm2Provider}));
  }
}

TEST_F(CspRsa, ContainerOperationsNeedAProvider) {
  Bstr name{std::string("kh-one")}, out{std::string("untouched")};
  EXPECT_EQ(KH_FN(lib_, rsa_csp_createContainer)(handle_, name.get()), 1);
  EXPECT_EQ(TakeError(), "createContainer|1:Have no Provider to have been set, 0");
  EXPECT_EQ(KH_FN(lib_, rsa_csp_genContainer)(handle_, out.out()), 1);
  EXPECT_EQ(TakeError(), "genContainer|0:Have no Provider to have been set, 0");
  EXPECT_EQ(KH_FN(lib_, rsa_csp_deleteContainer)(handle_, name.get()), 1);
  EXPECT_EQ(TakeError(), "deleteContainer|1:Have no Provider to have been set, 0");
  Bstr empty{std::string("")};
  EXPECT_EQ(KH_FN(lib_, rsa_csp_setProvider)(handle_, empty.get()), 1);
  EXPECT_EQ(TakeError(), "setProvider|0:Param fail, 0");

  SetRsaProvider(kAesProvider);
  EXPECT_EQ(KH_FN(lib_, rsa_csp_setProvider)(handle_, empty.get()), 1);  // the provider stays
  EXPECT_EQ(KH_FN(lib_, rsa_csp_createContainer)(handle_, name.get()), 0);
  EXPECT_EQ(KH_FN(lib_, rsa_csp_createContainer)(handle_, name.get()), 0);  // exists: fine
  EXPECT_EQ(KH_FN(lib_, rsa_csp_deleteContainer)(handle_, name.get()), 0);
  EXPECT_EQ(KH_FN(lib_, rsa_csp_deleteContainer)(handle_, name.get()), 1);
  EXPECT_EQ(TakeError(), "deleteContainer|2:CryptAcquireContext, 80090016");

  Bstr generated;
  ASSERT_EQ(KH_FN(lib_, rsa_csp_genContainer)(handle_, generated.out()), 0);
  EXPECT_EQ(generated.utf8().size(), 36u);
  EXPECT_EQ(KH_FN(lib_, rsa_csp_deleteContainer)(handle_, generated.get()), 0);
  // The CFCA operator has its own provider.
  EXPECT_EQ(KH_FN(lib_, sm_csp_cfca_createContainer)(handle_, name.get()), 1);
  EXPECT_EQ(TakeError(), "createContainer|1:Have no Provider to have been set, 0");
}

// Adds a certificate to the user's MY store, with a key-provider property
// when `container` is not empty.
void AddToMy(const std::string& der, const std::string& container, DWORD keySpec) {
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, u"MY");
  ASSERT_NE(store, nullptr);
  PCCERT_CONTEXT added = nullptr;
  ASSERT_TRUE(CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                               reinterpret_cast<const BYTE*>(der.data()),
                                               static_cast<DWORD>(der.size()), CERT_STORE_ADD_NEW, &added));
  if (!container.empty()) {
    std::u16string name = Utf16(container);
    std::u16string provider = Utf16(kAesProvider);
    CRYPT_KEY_PROV_INFO info{};
    info.pwszContainerName = name.data();
    info.pwszProvName = provider.data();
    info.dwProvType = PROV_RSA_FULL;
    info.dwKeySpec = keySpec;
    EXPECT_TRUE(CertSetCertificateContextProperty(added, CERT_KEY_PROV_INFO_PROP_ID, 0, &info));
  }
  CertFreeCertificateContext(added);
  CertCloseStore(store, 0);
}

std::string SelfSigned(CspTest& test, const std::string& cn) {
  auto result = testsupport::RunCommand(
      "openssl req -x509 -newkey rsa:1024 -nodes -keyout /dev/null -subj " + ShellQuote("/CN=" + cn) +
      " -days 30 -outform DER 2>/dev/null");
  EXPECT_EQ(result.exitCode, 0);
  (void)test;
  return result.output;
}

TEST_F(CspRsa, CertificateListKeepsCertificatesWithKeysAndDelContainerRemovesThem) {
  AddToMy(SelfSigned(*this, "first"), "kh-box", AT_SIGNATURE);
  AddToMy(SelfSigned(*this, "no key"), "", 0);
  AddToMy(SelfSigned(*this, "second"), "kh-box", AT_KEYEXCHANGE);
  KH_LONG count = -1;
  ASSERT_EQ(KH_FN(lib_, rsa_csp_getCountOfCert)(handle_, &count), 0);
  EXPECT_EQ(count, 2);
  VARIANT info;
  VariantInit(&info);
  ASSERT_EQ(KH_FN(lib_, rsa_csp_getCertInfo)(handle_, 1, &info), 0);
  auto texts = ListTexts(info);
  VariantClear(&info);
  ASSERT_TRUE(texts);
  ASSERT_EQ(texts->size(), 8u);
  EXPECT_EQ((*texts)[0], kAesProvider);
  EXPECT_EQ((*texts)[1], "kh-box");
  EXPECT_EQ((*texts)[2], "CN=second");
  EXPECT_EQ((*texts)[7], "AT_KEYEXCHANGE");
  for (KH_LONG index : {-1, 2}) {
    VARIANT untouched;
    VariantInit(&untouched);
    EXPECT_EQ(KH_FN(lib_, rsa_csp_getCertInfo)(handle_, index, &untouched), 1);
    EXPECT_EQ(untouched.vt, VT_EMPTY);
    EXPECT_EQ(TakeError(), "getCertInfo|0:Param fail, 0");
  }
  // The CFCA operator's store is its own.
  ASSERT_EQ(KH_FN(lib_, sm_csp_cfca_getCountOfCert)(handle_, &count), 0);
  EXPECT_EQ(count, 0);

  // delContainer: the keys go first; without a container nothing is removed.
  Bstr provider{std::string(kAesProvider)}, container{std::string("kh-box")};
  EXPECT_EQ(KH_FN(lib_, rsa_csp_delContainer)(handle_, provider.get(), container.get()), 1);
  EXPECT_EQ(TakeError(), "delContainer|2:CryptAcquireContext, 80090016");
  ASSERT_EQ(KH_FN(lib_, rsa_csp_getCountOfCert)(handle_, &count), 0);
  EXPECT_EQ(count, 2);
  SetRsaProvider(kAesProvider);
  ASSERT_EQ(KH_FN(lib_, rsa_csp_createContainer)(handle_, container.get()), 0);
  EXPECT_EQ(KH_FN(lib_, rsa_csp_delContainer)(handle_, provider.get(), container.get()), 0);
  ASSERT_EQ(KH_FN(lib_, rsa_csp_getCountOfCert)(handle_, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(KH_FN(lib_, rsa_csp_createContainer)(handle_, container.get()), 0);  // it was deleted
}

struct RequestCase {
  const char* digest;
  const char* signAlg;
  int keySize;
  const char* statedAlgorithm;  // as openssl prints it
};

TEST_F(CspRsa, RequestsVerifyWithOpenssl) {
  ASSERT_TRUE(platform::Registry::SetString(platform::RegistryHive::LocalMachine, "Software\\Corvane\\Enroll",
                                            "ContactEmail", "enroll@example.com"));
  SetRsaProvider(kAesProvider);
  const std::vector<RequestCase> cases = {
      {"", "", 1024, "md5WithRSAEncryption"},
      {"md5", "md5", 2048, "md5WithRSAEncryption"},
      {"sha1", "sha1", 1024, "sha1WithRSAEncryption"},
      {"sha1", "sha1", 2048, "sha1WithRSAEncryption"},
      {"sha256", "sha256", 1024, "sha256WithRSAEncryption"},
      {"sha256", "sha256", 2048, "sha256WithRSAEncryption"},
      {"sha256", "sha256", 4096, "sha256WithRSAEncryption"},
      {"2.16.840.1.101.3.4.2.1", "1.2.840.113549.1.1.11", 1024, "sha256WithRSAEncryption"},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(std::string(c.digest) + " " + std::to_string(c.keySize));
    auto result = GenContainerP10(true, c.keySize, "CN=Test User, O=Example, C=CN", c.digest, c.signAlg);
    ASSERT_TRUE(result) << TakeError();
    ASSERT_EQ(result->size(), 2u);
    const std::string path = Put("req.der", DecodeBase64((*result)[1]));
    const std::string text = OpenSsl("req -inform DER -in " + ShellQuote(path) + " -verify -noout -text");
    EXPECT_NE(text.find("verify OK"), std::string::npos) << text;
    EXPECT_NE(text.find(c.statedAlgorithm), std::string::npos) << text;
    EXPECT_NE(text.find("enroll@example.com"), std::string::npos) << text;
    EXPECT_NE(text.find("Public-Key: (" + std::to_string(c.keySize) + " bit)"), std::string::npos);
    EXPECT_NE(text.find("CN = Test User"), std::string::npos) << text;
  }
}

TEST_F(CspRsa, ExchangeKeyRequestIsSignedWithTheKeyItCarries) {
  SetRsaProvider(kAesProvider);
  auto result = GenContainerP10(false, 1024, "CN=Exchange", "sha256", "sha256");
  ASSERT_TRUE(result) << TakeError();
  const std::string path = Put("exchange.der", DecodeBase64((*result)[1]));
  EXPECT_NE(OpenSsl("req -inform DER -in " + ShellQuote(path) + " -verify -noout").find("verify OK"),
            std::string::npos);
}

TEST_F(CspRsa, RequestArgumentsAndTheLastContainer) {
  Bstr dn{std::string("CN=x")}, digest{std::string("sha1")}, empty{std::string("")};
  VARIANT list;
  VariantInit(&list);
  EXPECT_EQ(KH_FN(lib_, rsa_csp_genContainerP10)(handle_, VARIANT_TRUE, 1024, dn.get(), digest.get(),
                                                 nullptr, empty.get(), 0, 0, &list),
            1);
  EXPECT_EQ(TakeError(), "genContainerP10|0:Param fail, 0");
  EXPECT_EQ(KH_FN(lib_, rsa_csp_genContainerP10)(handle_, VARIANT_TRUE, 1024, dn.get(), digest.get(),
                                                 empty.get(), empty.get(), 0, 0, &list),
            1);
  EXPECT_EQ(TakeError(), "genContainerP10|0:Have no Provider to have been set, 0");
  SetRsaProvider(kAesProvider);
  const std::string lastFile = platform::UserTempDir() + "/Software/Corvane/Enroll/Cert/CSPContainer.dat";
  EXPECT_FALSE(GenContainerP10(true, 768, "CN=x", "sha1", "sha1"));
  EXPECT_EQ(TakeError(), "genContainerP10|1:KeySize is illegality, 0");
  EXPECT_FALSE(testsupport::FileExists(lastFile));

  // "SHA1" is not a digest name: it is read as an OID and has no algorithm.
  EXPECT_FALSE(GenContainerP10(true, 1024, "CN=x", "SHA1", "sha1"));
  EXPECT_EQ(TakeError(), "genContainerP10|6:CryptCreateHash, 80090008");

  auto first = GenContainerP10(true, 1024, "", "sha1", "sha1");
  auto second = GenContainerP10(true, 1024, "", "sha1", "sha1");
  ASSERT_TRUE(first && second);
  EXPECT_NE((*first)[0], (*second)[0]);
  const std::string saved = testsupport::ReadFile(lastFile);
  EXPECT_EQ(saved, std::string(reinterpret_cast<const char*>(Utf16((*second)[0]).c_str()), 72) +
                       std::string(2, '\0'));
  // An empty DN gives an empty subject SEQUENCE after the version.
  const std::string request = DecodeBase64((*first)[1]);
  EXPECT_NE(request.find(std::string("\x02\x01\x00\x30\x00", 5)), std::string::npos);

  // genP10 needs a container and writes its name; the output is set once the name is known.
  Bstr p10{std::string("untouched")};
  Bstr keyAlg{std::string("")};
  EXPECT_EQ(KH_FN(lib_, rsa_csp_genP10)(handle_, empty.get(), VARIANT_TRUE, 1024, dn.get(), digest.get(),
                                        keyAlg.get(), digest.get(), 0, 0, p10.out()),
            1);
  EXPECT_EQ(TakeError(), "genP10|0:Param fail, 0");
  EXPECT_TRUE(p10.null());
  auto named = GenP10("kh-named", true, 1024, "CN=named");
  ASSERT_TRUE(named) << TakeError();
  EXPECT_EQ(testsupport::ReadFile(lastFile).size(), (8u + 1u) * 2u);
}

TEST_F(CspRsa, SignaturesAndCiphertextsMeetOpenssl) {
  SetRsaProvider(kAesProvider);
  auto signRequest = GenP10("kh-data", true, 1024, "CN=signer");
  auto encRequest = GenP10("kh-data", false, 1024, "CN=exchange");
  ASSERT_TRUE(signRequest && encRequest) << TakeError();
  const std::string signKey = RequestPublicKey(*signRequest, "sign");
  const std::string encKey = RequestPublicKey(*encRequest, "enc");
  Bstr container{std::string("kh-data")};
  const std::string text = "Grüße, 你好";
  Bstr data(text);
  const std::string dataPath = Put("data.txt", text);

  for (const std::string& digest : {std::string("sha256"), std::string("sha1"), std::string("SHA256")}) {
    Bstr digestText(digest), signature;
    ASSERT_EQ(KH_FN(lib_, rsa_csp_signData)(handle_, container.get(), data.get(), digestText.get(),
                                            signature.out()),
              0)
        << TakeError();
    const std::string sigPath = Put("sig.bin", DecodeBase64(signature.utf8()));
    const std::string md = digest == "sha256" ? "-sha256" : "-sha1";  // "SHA256" is SHA-1
    EXPECT_NE(OpenSsl("dgst " + md + " -verify " + ShellQuote(signKey) + " -signature " + ShellQuote(sigPath) +
                      " " + ShellQuote(dataPath))
                  .find("Verified OK"),
              std::string::npos);

    Bstr bytes(Base64(text)), byteSignature;
    ASSERT_EQ(KH_FN(lib_, rsa_csp_signDataOfBytesBase64)(handle_, container.get(), bytes.get(),
                                                         digestText.get(), byteSignature.out()),
              0);
    EXPECT_EQ(byteSignature.utf8(), signature.utf8());
    // Bytes that are not Base64, or Base64 of nothing, are not signed.
    for (const char* bad : {"!!!!", "===="}) {
      Bstr notBase64{std::string(bad)}, none;
      EXPECT_EQ(KH_FN(lib_, rsa_csp_signDataOfBytesBase64)(handle_, container.get(), notBase64.get(),
                                                           digestText.get(), none.out()),
                1)
          << bad;
      EXPECT_EQ(TakeError(), "signDataOfBytesBase64|0:Base64 data format is illegal, 0") << bad;
    }

    VARIANT_BOOL valid = 1;
    EXPECT_EQ(KH_FN(lib_, rsa_csp_verifySignData)(handle_, container.get(), data.get(), digestText.get(),
                                                  signature.get(), &valid),
              0);
    EXPECT_EQ(valid, VARIANT_TRUE);
    std::string forged = DecodeBase64(signature.utf8());
    forged[10] ^= 1;
    Bstr forgedText(Base64(forged));
    KH_FN(lib_, rsa_csp_setProvider)(handle_, nullptr);  // leaves a known error behind
    valid = 1;
    EXPECT_EQ(KH_FN(lib_, rsa_csp_verifySignData)(handle_, container.get(), data.get(), digestText.get(),
                                                  forgedText.get(), &valid),
              1);
    EXPECT_EQ(valid, VARIANT_FALSE);
    EXPECT_EQ(TakeError(), "setProvider|0:Param fail, 0");  // no new error for a bad signature
  }

  // openssl encrypts to the exchange key; keyhold decrypts.
  const std::string plainPath = Put("plain.txt", text);
  const std::string cipher = OpenSsl("pkeyutl -encrypt -pubin -inkey " + ShellQuote(encKey) +
                                     " -pkeyopt rsa_padding_mode:pkcs1 -in " + ShellQuote(plainPath));
  Bstr cipherText(Base64(cipher)), plain;
  ASSERT_EQ(KH_FN(lib_, rsa_csp_decryptData)(handle_, container.get(), cipherText.get(), plain.out()), 0)
      << TakeError();
  EXPECT_EQ(plain.utf8(), text);

  // keyhold encrypts; encrypt then decrypt gives the text back, and the
  // ciphertext is an RSA block of the exchange key's modulus length.
  for (size_t size : {size_t{117}, size_t{118}}) {
    Bstr longText{std::string(size, 'a')}, out, back;
    const KH_LONG rc = KH_FN(lib_, rsa_csp_encryptData)(handle_, container.get(), longText.get(), out.out());
    if (size == 118) {
      EXPECT_EQ(rc, 1);
      EXPECT_EQ(TakeError(), "encryptData|3:CryptEncrypt, 80090004");
      continue;
    }
    ASSERT_EQ(rc, 0) << TakeError();
    EXPECT_EQ(DecodeBase64(out.utf8()).size(), 128u);
    ASSERT_EQ(KH_FN(lib_, rsa_csp_decryptData)(handle_, container.get(), out.get(), back.out()), 0);
    EXPECT_EQ(back.utf8(), std::string(size, 'a'));
  }
  Bstr notBase64{std::string("!!!!")}, out{std::string("x")};
  EXPECT_EQ(KH_FN(lib_, rsa_csp_decryptData)(handle_, container.get(), notBase64.get(), out.out()), 1);
  EXPECT_EQ(TakeError(), "decryptData|0:Base64 data format is illegal, 0");
  EXPECT_EQ(out.utf8(), "");
}

}  // namespace
}  // namespace keyhold_test
