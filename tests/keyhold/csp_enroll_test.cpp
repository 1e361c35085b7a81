// The whole RSA enrollment through keyhold.so against a test CA made with the
// openssl command line: request, signing certificate, the encryption key
// pair wrapped for the temporary exchange key, imports, then signatures,
// decryption, certificate exports and PFX judged by openssl.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdlib>

#include "cert_fixture.h"
#include "csp_fixture.h"
#include "platform/capi/capi.h"
#include "platform/file_dialog.h"
#include "platform/known_folders.h"
#include "platform/registry.h"

namespace keyhold_test {
namespace {

using testsupport::ShellQuote;

// The host's creator of chosen files, as the service's guard creates them:
// new, mode 0600, never replacing.
int CreateNewFile(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

class CspEnroll : public CspTest {
 protected:
  void SetUp() override {
    CspTest::SetUp();
    platform::SetChosenFileCreator(&CreateNewFile);
    unsetenv("CORVANE_FILE_DIALOG");
    OpenSsl("req -x509 -newkey rsa:2048 -nodes -keyout " + Q("ca.key") + " -out " + Q("ca.pem") +
            " -subj '/CN=Test CA/O=Example' -days 30");
    Put("sign.ext", "keyUsage=critical,digitalSignature,nonRepudiation\n");
    Put("enc.ext", "keyUsage=critical,keyEncipherment,dataEncipherment\n");
  }
  void TearDown() override {
    platform::SetChosenFileCreator(nullptr);
    unsetenv("CORVANE_FILE_DIALOG");
    CspTest::TearDown();
  }
  std::string Q(const std::string& name) { return ShellQuote(files_ / name); }
  std::string File(const std::string& name) { return testsupport::ReadFile(files_ / name); }

  // Issues a certificate for a DER request; returns the PEM text.
  std::string Issue(const std::string& requestDer, const std::string& ext, const std::string& serial,
                    const std::string& name) {
    Put(name + ".req", requestDer);
    OpenSsl("x509 -req -inform DER -in " + Q(name + ".req") + " -CA " + Q("ca.pem") + " -CAkey " + Q("ca.key") +
            " -set_serial " + serial + " -days 10 -sha256 -extfile " + Q(ext) + " -out " + Q(name + ".pem"));
    return File(name + ".pem");
  }

  // The CA's side of an encryption key pair: a new RSA key, its certificate,
  // the RC4 key wrapped for keyhold's temporary exchange key (ukek) and the
  // RSAPrivateKey under that RC4 key.
  struct Wrapped {
    std::string certificatePem, ukek, encPrivateKey;
  };
  Wrapped WrapEncryptionKey(const std::string& temporaryKeyBase64, const std::string& serial) {
    Put("tmp.der", DecodeBase64(temporaryKeyBase64));
    OpenSsl("rsa -pubin -RSAPublicKey_in -inform DER -in " + Q("tmp.der") + " -out " + Q("tmp.pem"));
    OpenSsl("genrsa -out " + Q("enc.key") + " 2048");
    OpenSsl("req -new -key " + Q("enc.key") + " -subj '/CN=Test User/O=Example' -outform DER -out " + Q("enc.req"));
    Wrapped out;
    out.certificatePem = Issue(File("enc.req"), "enc.ext", serial, "enc");
    OpenSsl("rsa -in " + Q("enc.key") + " -traditional -outform DER -out " + Q("enc.rsa.der"));
    const std::string rc4Key = "00112233445566778899aabbccddeeff";
    Put("rc4.key", testsupport::FromHex(rc4Key));
    out.ukek = Base64(OpenSsl("pkeyutl -encrypt -pubin -inkey " + Q("tmp.pem") +
                              " -pkeyopt rsa_padding_mode:pkcs1 -in " + Q("rc4.key")));
    out.encPrivateKey = Base64(OpenSsl("enc -rc4 -provider legacy -provider default -nosalt -K " + rc4Key +
                                       " -in " + Q("enc.rsa.der")));
    return out;
  }
};

std::string CrLf(const std::string& pem) {
  std::string out;
  for (char c : pem) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST_F(CspEnroll, RsaEnrollmentEndToEnd) {
  SetRsaProvider(kAesProvider);
  auto request = GenContainerP10(true, 2048, "CN=Test User, O=Example", "sha256", "sha256", true);
  ASSERT_TRUE(request) << TakeError();
  const std::string container = (*request)[0];
  const std::string signPem = Issue(DecodeBase64((*request)[1]), "sign.ext", "0x1001", "sign");

  // The signing certificate, as PEM with CR LF, into the last request's container.
  Bstr empty{std::string("")}, signText{CrLf(signPem)};
  ASSERT_EQ(KH_FN(lib_, rsa_csp_importSignX509Cert)(handle_, empty.get(), signText.get()), 0) << TakeError();

  // The encryption key pair made by the CA.
  Bstr temporary;
  ASSERT_EQ(KH_FN(lib_, rsa_csp_genEncKeyPair)(handle_, temporary.out()), 0) << TakeError();
  const Wrapped wrapped = WrapEncryptionKey(temporary.utf8(), "0x1002");
  Bstr encCert{wrapped.certificatePem}, encKey{wrapped.encPrivateKey}, ukek{wrapped.ukek};
  ASSERT_EQ(KH_FN(lib_, rsa_csp_importEncX509Cert)(handle_, empty.get(), encCert.get(), encKey.get(), ukek.get(),
                                                   VARIANT_TRUE, VARIANT_FALSE),
            0)
      << TakeError();
  // The last-container record is used up and the temporary key is gone.
  EXPECT_EQ(testsupport::ReadFile(platform::UserTempDir() + "/Software/Corvane/Enroll/Cert/CSPContainer.dat"), "");
  EXPECT_EQ(KH_FN(lib_, rsa_csp_importEncX509Cert)(handle_, empty.get(), encCert.get(), encKey.get(), ukek.get(),
                                                   VARIANT_TRUE, VARIANT_FALSE),
            1);
  EXPECT_EQ(TakeError(), "importEncX509Cert|1:CryptGetUserKey, 80090016");

  KH_LONG count = 0;
  ASSERT_EQ(KH_FN(lib_, rsa_csp_getCountOfCert)(handle_, &count), 0);
  EXPECT_EQ(count, 2);

  // Signatures verify with the signing certificate.
  Bstr name{container}, data{std::string("pay 100 to Bob")}, digest{std::string("sha256")}, signature;
  ASSERT_EQ(KH_FN(lib_, rsa_csp_signData)(handle_, name.get(), data.get(), digest.get(), signature.out()), 0);
  OpenSsl("x509 -in " + Q("sign.pem") + " -pubkey -noout -out " + Q("sign.pub"));
  Put("data.txt", "pay 100 to Bob");
  Put("data.sig", DecodeBase64(signature.utf8()));
  EXPECT_NE(OpenSsl("dgst -sha256 -verify " + Q("sign.pub") + " -signature " + Q("data.sig") + " " + Q("data.txt"))
                .find("Verified OK"),
            std::string::npos);

  // What openssl encrypts to the encryption certificate, keyhold decrypts.
  const std::string cipher = OpenSsl("pkeyutl -encrypt -certin -inkey " + Q("enc.pem") +
                                     " -pkeyopt rsa_padding_mode:pkcs1 -in " + Q("data.txt"));
  Bstr cipherText{Base64(cipher)}, plain;
  ASSERT_EQ(KH_FN(lib_, rsa_csp_decryptData)(handle_, name.get(), cipherText.get(), plain.out()), 0) << TakeError();
  EXPECT_EQ(plain.utf8(), "pay 100 to Bob");

  // The exports give back the issued DER.
  Bstr exportedSign, exportedEnc;
  ASSERT_EQ(KH_FN(lib_, rsa_csp_exportSignX509Cert)(handle_, name.get(), exportedSign.out()), 0);
  ASSERT_EQ(KH_FN(lib_, rsa_csp_exportEncX509Cert)(handle_, name.get(), exportedEnc.out()), 0);
  EXPECT_EQ(DecodeBase64(exportedSign.utf8()), OpenSsl("x509 -in " + Q("sign.pem") + " -outform DER"));
  EXPECT_EQ(DecodeBase64(exportedEnc.utf8()), OpenSsl("x509 -in " + Q("enc.pem") + " -outform DER"));
  Bstr unknown{std::string("no-such-container")}, none{std::string("x")};
  EXPECT_EQ(KH_FN(lib_, rsa_csp_exportSignX509Cert)(handle_, unknown.get(), none.out()), 1);
  EXPECT_EQ(none.utf8(), "");
  EXPECT_EQ(TakeError(), "exportSignX509Cert|2:Have no cert to match, 0");

  // PFX of the container's signing certificate, opened by openssl pkcs12.
  Bstr password{std::string("pfx-secret")}, pfx;
  ASSERT_EQ(KH_FN(lib_, rsa_csp_exportContainerPfxCert)(handle_, name.get(), VARIANT_TRUE, password.get(),
                                                        VARIANT_FALSE, pfx.out()),
            0)
      << TakeError();
  Put("sign.pfx", DecodeBase64(pfx.utf8()));
  const std::string opened =
      OpenSsl("pkcs12 -in " + Q("sign.pfx") + " -passin pass:pfx-secret -nodes -out " + Q("sign.pfx.pem"));
  OpenSsl("pkey -in " + Q("sign.pfx.pem") + " -pubout -out " + Q("pfx.pub"));
  EXPECT_EQ(File("pfx.pub"), File("sign.pub"));
  EXPECT_NE(File("sign.pfx.pem").find(signPem.substr(0, 80)), std::string::npos);

  // By issuer (pairs in reverse order) and serial (blanks, lower case): the encryption certificate.
  Bstr issuer{std::string("O=Example, CN=Test CA")}, serial{std::string("10 02")}, byIssuer;
  ASSERT_EQ(KH_FN(lib_, rsa_csp_exportPfxCert)(handle_, issuer.get(), serial.get(), password.get(), VARIANT_FALSE,
                                               byIssuer.out()),
            0)
      << TakeError();
  Put("enc.pfx", DecodeBase64(byIssuer.utf8()));
  OpenSsl("pkcs12 -in " + Q("enc.pfx") + " -passin pass:pfx-secret -nodes -out " + Q("enc.pfx.pem"));
  OpenSsl("pkey -in " + Q("enc.pfx.pem") + " -pubout -out " + Q("pfx-enc.pub"));
  OpenSsl("pkey -in " + Q("enc.key") + " -pubout -out " + Q("enc.pub"));
  EXPECT_EQ(File("pfx-enc.pub"), File("enc.pub"));

  // Saved through the dialog; a cancelled dialog still answers the PFX.
  setenv("CORVANE_FILE_DIALOG", ("echo " + ShellQuote(files_ / "saved")).c_str(), 1);
  Bstr saved;
  ASSERT_EQ(KH_FN(lib_, rsa_csp_exportContainerPfxCert)(handle_, name.get(), VARIANT_TRUE, password.get(),
                                                        VARIANT_TRUE, saved.out()),
            0)
      << TakeError();
  OpenSsl("pkcs12 -in " + Q("saved.pfx") + " -passin pass:pfx-secret -nokeys -noout");
  // Saving again never replaces the file; nor is anything saved without the
  // host's creator.
  for (const bool withCreator : {true, false}) {
    if (!withCreator) platform::SetChosenFileCreator(nullptr);
    setenv("CORVANE_FILE_DIALOG", ("echo " + ShellQuote(files_ / (withCreator ? "saved" : "unguarded"))).c_str(), 1);
    Bstr again;
    EXPECT_EQ(KH_FN(lib_, rsa_csp_exportContainerPfxCert)(handle_, name.get(), VARIANT_TRUE, password.get(),
                                                          VARIANT_TRUE, again.out()),
              1);
    EXPECT_EQ(TakeError(), "exportContainerPfxCert|5:Save PFX file, 6E");
  }
  EXPECT_FALSE(testsupport::FileExists(files_ / "unguarded.pfx"));
  OpenSsl("pkcs12 -in " + Q("saved.pfx") + " -passin pass:pfx-secret -nokeys -noout");
  platform::SetChosenFileCreator(&CreateNewFile);
  setenv("CORVANE_FILE_DIALOG", ("echo " + ShellQuote(files_ / "missing/dir/x.pfx")).c_str(), 1);
  Bstr failed;
  EXPECT_EQ(KH_FN(lib_, rsa_csp_exportContainerPfxCert)(handle_, name.get(), VARIANT_TRUE, password.get(),
                                                        VARIANT_TRUE, failed.out()),
            1);
  EXPECT_EQ(failed.utf8(), "");
  EXPECT_EQ(TakeError(), "exportContainerPfxCert|5:Save PFX file, 6E");
  unsetenv("CORVANE_FILE_DIALOG");
  Bstr cancelled;
  EXPECT_EQ(KH_FN(lib_, rsa_csp_exportContainerPfxCert)(handle_, name.get(), VARIANT_FALSE, password.get(),
                                                        VARIANT_TRUE, cancelled.out()),
            0);
  EXPECT_FALSE(cancelled.utf8().empty());

  // Deleting by issuer and serial removes the one certificate.
  VARIANT_BOOL deleted = 0;
  Bstr lowerSerial{std::string("10 01")};
  ASSERT_EQ(KH_FN(lib_, rsa_csp_delX509CertInStore)(handle_, issuer.get(), lowerSerial.get(), &deleted), 0);
  EXPECT_EQ(deleted, VARIANT_TRUE);
  ASSERT_EQ(KH_FN(lib_, rsa_csp_delX509CertInStore)(handle_, issuer.get(), lowerSerial.get(), &deleted), 0);
  EXPECT_EQ(deleted, VARIANT_FALSE);
  ASSERT_EQ(KH_FN(lib_, rsa_csp_getCountOfCert)(handle_, &count), 0);
  EXPECT_EQ(count, 1);
}

TEST_F(CspEnroll, ImportChecksKeysAndExportChecksExportability) {
  SetRsaProvider(kAesProvider);
  auto first = GenContainerP10(true, 1024, "CN=one", "sha256", "sha256");
  auto second = GenContainerP10(true, 1024, "CN=two", "sha256", "sha256");
  ASSERT_TRUE(first && second);
  const std::string otherPem = Issue(DecodeBase64((*second)[1]), "sign.ext", "0x2001", "other");
  Bstr container{(*first)[0]}, other{otherPem};
  EXPECT_EQ(KH_FN(lib_, rsa_csp_importSignX509Cert)(handle_, container.get(), other.get()), 1);
  EXPECT_EQ(TakeError(), "importSignX509Cert|4:have no pubkey to match, 0");
  Bstr garbage{std::string("-----BEGIN CERTIFICATE-----\r\n\r\n-----END CERTIFICATE-----")};
  EXPECT_EQ(KH_FN(lib_, rsa_csp_importSignX509Cert)(handle_, container.get(), garbage.get()), 1);
  EXPECT_EQ(TakeError(), "importSignX509Cert|0:Base64 data format is illegal, 0");

  // A key made without bExport cannot leave in a PFX.
  Bstr own{(*second)[0]}, password{std::string("pw")}, pfx;
  ASSERT_EQ(KH_FN(lib_, rsa_csp_importSignX509Cert)(handle_, own.get(), other.get()), 0) << TakeError();
  EXPECT_EQ(KH_FN(lib_, rsa_csp_exportContainerPfxCert)(handle_, own.get(), VARIANT_TRUE, password.get(),
                                                        VARIANT_FALSE, pfx.out()),
            1);
  EXPECT_EQ(TakeError(), "exportContainerPfxCert|4:PFXExportCertStoreEx, 8009000B");
  Bstr empty{std::string("")};
  EXPECT_EQ(KH_FN(lib_, rsa_csp_exportContainerPfxCert)(handle_, own.get(), VARIANT_TRUE, empty.get(),
                                                        VARIANT_FALSE, pfx.out()),
            1);
  EXPECT_EQ(TakeError(), "exportContainerPfxCert|0:Param fail, 0");
}

TEST_F(CspEnroll, BundlesPutTheChainIntoRootOnlyWithConsent) {
  SetRsaProvider(kAesProvider);
  auto request = GenContainerP10(true, 1024, "CN=Bundle User", "sha256", "sha256");
  ASSERT_TRUE(request);
  Issue(DecodeBase64((*request)[1]), "sign.ext", "0x3001", "leaf");
  Bstr container{(*request)[0]};
  Bstr bundle{CertFixture{}.Bundle({files_ / "ca.pem", files_ / "leaf.pem"})};
  EXPECT_EQ(KH_FN(lib_, rsa_csp_importSignP7Cert)(handle_, container.get(), bundle.get()), 1);
  EXPECT_EQ(TakeError(), "importX509CertToStore|2:CertAddEncodedCertificateToStore, 800704C7");
  Bstr caText{File("ca.pem")};
  EXPECT_EQ(KH_FN(lib_, rsa_csp_importX509CertToStore)(handle_, caText.get(), VARIANT_TRUE), 1);
  EXPECT_EQ(TakeError(), "importX509CertToStore|2:CertAddEncodedCertificateToStore, 800704C7");
  EXPECT_EQ(KH_FN(lib_, rsa_csp_importX509CertToStore)(handle_, caText.get(), 1), 0);  // not -1: into CA

  ASSERT_TRUE(platform::Registry::SetDword(platform::RegistryHive::CurrentUser, "Software\\Corvane\\CertStore",
                                           "AllowRootStoreAdd", 1));
  ASSERT_EQ(KH_FN(lib_, rsa_csp_importSignP7Cert)(handle_, container.get(), bundle.get()), 0) << TakeError();
  EXPECT_EQ(KH_FN(lib_, rsa_csp_importX509CertToStore)(handle_, caText.get(), VARIANT_TRUE), 0);  // already there
  HCERTSTORE root = CertOpenSystemStoreW(0, u"ROOT");
  ASSERT_NE(root, nullptr);
  int inRoot = 0;
  for (PCCERT_CONTEXT c = nullptr; (c = CertEnumCertificatesInStore(root, c)) != nullptr;) ++inRoot;
  CertCloseStore(root, 0);
  EXPECT_EQ(inRoot, 1);
  Bstr exported;
  ASSERT_EQ(KH_FN(lib_, rsa_csp_exportSignX509Cert)(handle_, container.get(), exported.out()), 0);
  EXPECT_EQ(DecodeBase64(exported.utf8()), OpenSsl("x509 -in " + Q("leaf.pem") + " -outform DER"));

  // A bundle with only the root touches no container.
  Bstr rootOnly{CertFixture{}.Bundle({files_ / "ca.pem"})}, missing{std::string("no-such-container")};
  EXPECT_EQ(KH_FN(lib_, rsa_csp_importSignP7Cert)(handle_, missing.get(), rootOnly.get()), 0) << TakeError();
  Bstr notBundle{Base64("not a bundle at all")};
  EXPECT_EQ(KH_FN(lib_, rsa_csp_importSignP7Cert)(handle_, missing.get(), notBundle.get()), 1);
  EXPECT_EQ(TakeError(), "importSignP7Cert|1:P7'fomart is illegality, 0");
}

}  // namespace
}  // namespace keyhold_test
