// The RSA enrollment road through a running sealhost with the real keyhold
// (x86/keyhold.so in its program folder), driven as a page drives it, with a
// test CA made by the openssl command line: a container and its request
// (verified by openssl req), the issued signing and encryption certificates
// imported, data signed and verified, encrypted and decrypted both ways with
// openssl, certificates exported and compared with the issued DER, and the
// PFX opened by openssl pkcs12.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "page_request.h"
#include "sealhost_fixture.h"
#include "test_support.h"

namespace {

using testsupport::FormParams;
using testsupport::ShellQuote;

constexpr char kAesProvider[] = "Microsoft Enhanced RSA and AES Cryptographic Provider";

// The value of "key" in an answer body (JSON string escapes undone).
std::string Value(const std::string& body, const std::string& key) {
  const std::string start = "\"" + key + "\":\"";
  size_t at = body.find(start);
  if (at == std::string::npos) return "(absent)";
  std::string out;
  for (size_t i = at + start.size(); i < body.size() && body[i] != '"'; ++i) {
    if (body[i] == '\\' && i + 1 < body.size()) ++i;
    out += body[i];
  }
  return out;
}

class RsaEnrollService : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::SealhostProcess::Options options;
    options.debugLog = true;
    service_ = std::make_unique<testsupport::SealhostProcess>(options);
    const std::string x86 = service_->programFolder() + "/x86";
    ASSERT_EQ(mkdir(x86.c_str(), 0700), 0);
    ASSERT_EQ(symlink((testsupport::BinDir() + "/x86/keyhold.so").c_str(), (x86 + "/keyhold.so").c_str()), 0);
    // The save dialog answers the path in files_/choice (none: cancelled).
    setenv("CORVANE_FILE_DIALOG", ("cat " + Q("choice")).c_str(), 1);
    const bool started = service_->Start();
    unsetenv("CORVANE_FILE_DIALOG");
    ASSERT_TRUE(started) << service_->Error();
  }
  void TearDown() override { service_->Stop(); }

  std::string Ask(const std::string& path, const FormParams& params) {
    return testsupport::AskService(*service_, path, params, true, files_.path());
  }
  std::string Q(const std::string& name) { return ShellQuote(files_ / name); }
  std::string File(const std::string& name) { return testsupport::ReadFile(files_ / name); }
  void Put(const std::string& name, const std::string& bytes) { testsupport::WriteFile(files_ / name, bytes); }
  std::string OpenSsl(const std::string& args) {
    const auto result = testsupport::RunCommand("openssl " + args + " 2>&1");
    EXPECT_EQ(result.exitCode, 0) << args << "\n" << result.output;
    return result.output;
  }
  std::string Base64Of(const std::string& name) {
    std::string text = OpenSsl("base64 -A -in " + Q(name));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
  void PutBase64(const std::string& name, const std::string& base64) {
    Put(name + ".b64", base64);
    OpenSsl("base64 -d -A -in " + Q(name + ".b64") + " -out " + Q(name));
  }
  // Issues a certificate for the DER request `name`.req; `name`.pem and `name`.der.
  void Issue(const std::string& name, const std::string& ext, const std::string& serial) {
    OpenSsl("x509 -req -inform DER -in " + Q(name + ".req") + " -CA " + Q("ca.pem") + " -CAkey " + Q("ca.key") +
            " -set_serial " + serial + " -days 10 -sha256 -extfile " + Q(ext) + " -out " + Q(name + ".pem"));
    OpenSsl("x509 -in " + Q(name + ".pem") + " -outform DER -out " + Q(name + ".der"));
  }

  void MakeCa() {
    OpenSsl("req -x509 -newkey rsa:2048 -nodes -keyout " + Q("ca.key") + " -out " + Q("ca.pem") +
            " -subj '/CN=Test CA/O=Example' -days 30");
    Put("sign.ext", "keyUsage=critical,digitalSignature,nonRepudiation\n");
    Put("enc.ext", "keyUsage=critical,keyEncipherment,dataEncipherment\n");
  }
  // The CA's side of an encryption key pair for keyhold's temporary exchange
  // key (Base64 of its RSA public key): `name`.key, `name`.der (certificate),
  // `name`.wrapped (the key under an RC4 key) and `name`.ukek (the RC4 key
  // wrapped for the temporary key).
  void WrapEncryptionKey(const std::string& temporaryBase64, const std::string& name, const std::string& serial) {
    PutBase64(name + ".tmp.der", temporaryBase64);
    OpenSsl("rsa -pubin -RSAPublicKey_in -inform DER -in " + Q(name + ".tmp.der") + " -out " + Q(name + ".tmp.pem"));
    OpenSsl("genrsa -out " + Q(name + ".key") + " 1024");
    OpenSsl("req -new -key " + Q(name + ".key") + " -subj '/CN=Test User/O=Example' -outform DER -out " +
            Q(name + ".req"));
    Issue(name, "enc.ext", serial);
    OpenSsl("rsa -in " + Q(name + ".key") + " -traditional -outform DER -out " + Q(name + ".rsa.der"));
    const std::string rc4Key = "00112233445566778899aabbccddeeff";
    Put("rc4.key", testsupport::FromHex(rc4Key));
    OpenSsl("pkeyutl -encrypt -pubin -inkey " + Q(name + ".tmp.pem") + " -pkeyopt rsa_padding_mode:pkcs1 -in " +
            Q("rc4.key") + " -out " + Q(name + ".ukek"));
    OpenSsl("enc -rc4 -provider legacy -provider default -nosalt -K " + rc4Key + " -in " + Q(name + ".rsa.der") +
            " -out " + Q(name + ".wrapped"));
  }
  // A PKCS#7 certificate bundle (DER) holding `name`.pem.
  void Bundle(const std::string& name) {
    OpenSsl("crl2pkcs7 -nocrl -certfile " + Q(name + ".pem") + " -outform DER -out " + Q(name + ".p7b"));
  }
  // The certificate the service exports for the container, as DER.
  std::string Exported(const std::string& path, const std::string& container) {
    const std::string answer = Ask(path, {{"CspName", kAesProvider}, {"Container", container}});
    EXPECT_EQ(Value(answer, "errorCode"), "0") << answer;
    PutBase64("exported.der", Value(answer, "Data"));
    return File("exported.der");
  }

  testsupport::ScopedHome home_;
  testsupport::TempDir files_;
  std::unique_ptr<testsupport::SealhostProcess> service_;
};

TEST_F(RsaEnrollService, WholeRoadAgainstAnOpensslCa) {
  OpenSsl("req -x509 -newkey rsa:2048 -nodes -keyout " + Q("ca.key") + " -out " + Q("ca.pem") +
          " -subj '/CN=Test CA/O=Example' -days 30");
  Put("sign.ext", "keyUsage=critical,digitalSignature,nonRepudiation\n");
  Put("enc.ext", "keyUsage=critical,keyEncipherment,dataEncipherment\n");

  // The providers a page offers.
  const std::string providers = Ask("/PelGetRsaCspListProvider", {});
  EXPECT_NE(providers.find(std::string("{\"Provider\":\"") + kAesProvider + "\"}"), std::string::npos) << providers;

  // A container with its request; the subject goes as UTF-8.
  const std::string generated = Ask("/PelRsaCspGenContainerP10", {{"CspName", kAesProvider},
                                                                  {"bSign", "true"},
                                                                  {"KeySize", "1024"},
                                                                  {"DN", "CN=张三 Test, O=Example"},
                                                                  {"DigestOID", "sha256"},
                                                                  {"PubKeyAlgOID", ""},
                                                                  {"SignAlgOID", "sha256"},
                                                                  {"bExport", "true"},
                                                                  {"bProtect", "false"}});
  ASSERT_EQ(Value(generated, "errorCode"), "0") << generated;
  const std::string container = Value(generated, "Container");
  PutBase64("sign.req", Value(generated, "P10"));
  EXPECT_NE(OpenSsl("req -inform DER -in " + Q("sign.req") + " -verify -noout").find("verify OK"), std::string::npos);
  EXPECT_NE(OpenSsl("req -inform DER -in " + Q("sign.req") + " -noout -subject -nameopt utf8,sep_comma_plus_space")
                .find("CN=张三 Test"),
            std::string::npos);
  Issue("sign", "sign.ext", "0x1001");

  // The CA's encryption key pair, wrapped for keyhold's temporary exchange key.
  const std::string temporary = Ask("/PelRsaCspGenEncKeyPair", {{"CspName", kAesProvider}});
  ASSERT_EQ(Value(temporary, "errorCode"), "0") << temporary;
  PutBase64("tmp.der", Value(temporary, "Data"));
  OpenSsl("rsa -pubin -RSAPublicKey_in -inform DER -in " + Q("tmp.der") + " -out " + Q("tmp.pem"));
  OpenSsl("genrsa -out " + Q("enc.key") + " 1024");
  OpenSsl("req -new -key " + Q("enc.key") + " -subj '/CN=Test User/O=Example' -outform DER -out " + Q("enc.req"));
  Issue("enc", "enc.ext", "0x1002");
  OpenSsl("rsa -in " + Q("enc.key") + " -traditional -outform DER -out " + Q("enc.rsa.der"));
  const std::string rc4Key = "00112233445566778899aabbccddeeff";
  Put("rc4.key", testsupport::FromHex(rc4Key));
  OpenSsl("pkeyutl -encrypt -pubin -inkey " + Q("tmp.pem") + " -pkeyopt rsa_padding_mode:pkcs1 -in " + Q("rc4.key") +
          " -out " + Q("ukek.bin"));
  OpenSsl("enc -rc4 -provider legacy -provider default -nosalt -K " + rc4Key + " -in " + Q("enc.rsa.der") +
          " -out " + Q("enc.wrapped"));

  // Both certificates into the container of the last request, in one call.
  const std::string imported = Ask("/PelRsaCspImportSignEncX509Cert", {{"CspName", kAesProvider},
                                                                       {"SignCert_Base64", Base64Of("sign.der")},
                                                                       {"EncCert_Base64", Base64Of("enc.der")},
                                                                       {"EncPrikey_Base64", Base64Of("enc.wrapped")},
                                                                       {"UKEK_Base64", Base64Of("ukek.bin")}});
  ASSERT_EQ(imported, "[{\"errorCode\":\"0\"}]");
  EXPECT_EQ(Ask("/PelGetRsaCspCountOfCert", {}), "[{\"CertCount\":\"2\"}]");
  const std::string info = Ask("/PelGetRsaCspCertInfo", {{"CertIndex", "0"}});
  EXPECT_EQ(Value(info, "errorCode"), "0") << info;
  EXPECT_EQ(Value(info, "Container"), container);
  EXPECT_EQ(Ask("/PelGetRsaCspCertInfo", {{"CertIndex", "2"}}), "[{\"errorCode\":\"-20084\"}]");

  // Signatures openssl verifies; the service verifies its own and refuses a changed text.
  const FormParams where = {{"CspName", kAesProvider}, {"Container", container}};
  FormParams sign = where;
  sign.insert(sign.end(), {{"PlantText", "pay 100 to Bob"}, {"DigestOID", "sha256"}});
  const std::string signedAnswer = Ask("/PelRsaCspSignData", sign);
  ASSERT_EQ(Value(signedAnswer, "errorCode"), "0") << signedAnswer;
  const std::string signature = Value(signedAnswer, "Data");
  PutBase64("data.sig", signature);
  Put("data.txt", "pay 100 to Bob");
  OpenSsl("x509 -in " + Q("sign.pem") + " -pubkey -noout -out " + Q("sign.pub"));
  EXPECT_NE(OpenSsl("dgst -sha256 -verify " + Q("sign.pub") + " -signature " + Q("data.sig") + " " + Q("data.txt"))
                .find("Verified OK"),
            std::string::npos);
  FormParams verify = sign;
  verify.push_back({"SignedData", signature});
  EXPECT_EQ(Ask("/PelRsaCspVerifySignData", verify), "[{\"errorCode\":\"0\"}]");
  verify[2].second = "pay 999 to Bob";
  EXPECT_EQ(Ask("/PelRsaCspVerifySignData", verify), "[{\"errorCode\":\"-1\"}]");

  // What openssl encrypts to the encryption certificate, the service decrypts, and back.
  const std::string secret = "decrypted only here 解密";
  Put("secret.txt", secret);
  OpenSsl("pkeyutl -encrypt -certin -inkey " + Q("enc.pem") + " -pkeyopt rsa_padding_mode:pkcs1 -in " +
          Q("secret.txt") + " -out " + Q("secret.bin"));
  FormParams decrypt = where;
  decrypt.push_back({"EncryptText", Base64Of("secret.bin")});
  EXPECT_EQ(Ask("/PelRsaCspDecryptData", decrypt), "[{\"Data\":\"" + secret + "\",\"errorCode\":\"0\"}]");
  FormParams encrypt = where;
  encrypt.push_back({"PlantText", "round trip 你好"});
  const std::string encrypted = Ask("/PelRsaCspEncryptData", encrypt);
  ASSERT_EQ(Value(encrypted, "errorCode"), "0") << encrypted;
  PutBase64("cipher.bin", Value(encrypted, "Data"));
  OpenSsl("pkeyutl -decrypt -inkey " + Q("enc.key") + " -pkeyopt rsa_padding_mode:pkcs1 -in " + Q("cipher.bin") +
          " -out " + Q("plain.txt"));
  EXPECT_EQ(File("plain.txt"), "round trip 你好");

  // The exports give back the issued DER.
  const std::string exportedSign = Ask("/PelRsaCspExportSignX509Cert", where);
  PutBase64("exported-sign.der", Value(exportedSign, "Data"));
  EXPECT_EQ(File("exported-sign.der"), File("sign.der"));
  const std::string exportedEnc = Ask("/PelRsaCspExportEncX509Cert", where);
  PutBase64("exported-enc.der", Value(exportedEnc, "Data"));
  EXPECT_EQ(File("exported-enc.der"), File("enc.der"));

  // The container's signing certificate with its key as PFX, opened by openssl pkcs12.
  FormParams pfx = where;
  pfx.insert(pfx.end(), {{"bSignCert", "true"}, {"Password", "pfx-secret"}, {"bSaveAs", "false"}});
  const std::string exportedPfx = Ask("/PelRsaCspExportContainerPfxCert", pfx);
  ASSERT_EQ(Value(exportedPfx, "errorCode"), "0") << exportedPfx;
  PutBase64("sign.pfx", Value(exportedPfx, "Data"));
  OpenSsl("pkcs12 -in " + Q("sign.pfx") + " -passin pass:pfx-secret -nodes -out " + Q("sign.pfx.pem"));
  OpenSsl("pkey -in " + Q("sign.pfx.pem") + " -pubout -out " + Q("pfx.pub"));
  EXPECT_EQ(File("pfx.pub"), File("sign.pub"));

  // Saved where the user chose, outside the page folders too; never over a
  // file that exists, nor into the service's own places.
  pfx.back().second = "true";
  const std::string chosen = std::string(std::getenv("HOME")) + "/work/saved.pfx";
  const std::string planted = service_->programFolder() + "/planted.pfx";
  mkdir((std::string(std::getenv("HOME")) + "/work").c_str(), 0700);
  struct Choice {
    std::string path;
    bool saved;
  };
  for (const Choice& choice : {Choice{chosen, true}, Choice{chosen, false}, Choice{planted, false}}) {
    Put("choice", choice.path + "\n");
    const std::string before = testsupport::FileExists(choice.path) ? testsupport::ReadFile(choice.path) : "";
    const std::string answer = Ask("/PelRsaCspExportContainerPfxCert", pfx);
    EXPECT_EQ(Value(answer, "errorCode") == "0", choice.saved) << choice.path << ": " << answer;
    if (choice.saved) {
      OpenSsl("pkcs12 -in " + ShellQuote(choice.path) + " -passin pass:pfx-secret -nokeys -noout");
    } else {
      EXPECT_TRUE((testsupport::FileExists(choice.path) ? testsupport::ReadFile(choice.path) : "") == before)
          << choice.path << " was written";
    }
  }

  // A container made and deleted by name; deleting it again answers keyhold's text, not "0".
  FormParams named = {{"CspName", kAesProvider}, {"Container", "临时容器"}};
  EXPECT_EQ(Ask("/PelRsaCspCreateContainer", named), "[{\"errorCode\":\"0\"}]");
  EXPECT_EQ(Ask("/PelRsaCspDeleteContainer", named), "[{\"errorCode\":\"0\"}]");
  const std::string again = Ask("/PelRsaCspDeleteContainer", named);
  EXPECT_EQ(Value(again, "errorCode").rfind("deleteContainer|", 0), 0u) << again;

  // The CA into the "CA" store.
  OpenSsl("x509 -in " + Q("ca.pem") + " -outform DER -out " + Q("ca.der"));
  EXPECT_EQ(Ask("/PelRsaCspImportX509CertToStore", {{"X509Cert", Base64Of("ca.der")}, {"bRoot", "false"}}),
            "[{\"errorCode\":\"0\"}]");

  // The debug log shows neither the decrypted text nor the PFX.
  const std::string log = service_->LogText();
  EXPECT_NE(log.find("/PelRsaCspDecryptData"), std::string::npos);
  EXPECT_EQ(log.find("decrypted only here"), std::string::npos);
  EXPECT_EQ(log.find(Value(exportedPfx, "Data").substr(0, 60)), std::string::npos);
}

// Containers named by the page: certificates imported one by one, from
// X.509 and from PKCS#7 bundles, a PFX chosen by issuer and serial, store
// deletions, and the failures keyhold reports answered with its text.
TEST_F(RsaEnrollService, NamedContainersSeparateImportsAndStores) {
  MakeCa();
  const FormParams csp = {{"CspName", kAesProvider}};
  const FormParams choices = {{"CspName", kAesProvider}, {"bSign", "true"},        {"KeySize", "1024"},
                              {"DN", "CN=Named User, O=Example"}, {"DigestOID", "sha256"},
                              {"PubKeyAlgOID", ""},              {"SignAlgOID", "sha256"},
                              {"bExport", "true"},               {"bProtect", "false"}};

  // Container A: made by name, request in it, certificates imported one by one.
  const std::string madeA = Ask("/PelRsaCspGenContainer", csp);
  ASSERT_EQ(Value(madeA, "errorCode"), "0") << madeA;
  const std::string a = Value(madeA, "Container");
  EXPECT_EQ(a.size(), 36u) << a;
  FormParams inA = choices;
  inA.push_back({"Container", a});
  const std::string requestA = Ask("/PelRsaCspGenP10", inA);
  ASSERT_EQ(Value(requestA, "errorCode"), "0") << requestA;
  PutBase64("a.req", Value(requestA, "Data"));
  EXPECT_NE(OpenSsl("req -inform DER -in " + Q("a.req") + " -verify -noout").find("verify OK"), std::string::npos);
  Issue("a", "sign.ext", "0x2001");
  EXPECT_EQ(Ask("/PelRsaCspImportSignX509Cert", {{"CspName", kAesProvider}, {"Container", a}, {"X509Cert", Base64Of("a.der")}}),
            "[{\"errorCode\":\"0\"}]");
  const std::string temporaryA = Ask("/PelRsaCspGenEncKeyPair", csp);
  WrapEncryptionKey(Value(temporaryA, "Data"), "a-enc", "0x2002");
  EXPECT_EQ(Ask("/PelRsaCspImportEncX509Cert", {{"CspName", kAesProvider},
                                                {"Container", a},
                                                {"X509Cert", Base64Of("a-enc.der")},
                                                {"EncPrikey", Base64Of("a-enc.wrapped")},
                                                {"UKEK", Base64Of("a-enc.ukek")},
                                                {"bExport", "true"},
                                                {"bProtect", "false"}}),
            "[{\"errorCode\":\"0\"}]");
  EXPECT_EQ(Exported("/PelRsaCspExportSignX509Cert", a), File("a.der"));
  EXPECT_EQ(Exported("/PelRsaCspExportEncX509Cert", a), File("a-enc.der"));

  // The encryption certificate's PFX, chosen by issuer and serial.
  const std::string byIssuer = Ask("/PelRsaCspExportPfxCert", {{"CspName", kAesProvider},
                                                               {"Issuer", "O=Example, CN=Test CA"},
                                                               {"Serial", "20 02"},
                                                               {"Password", "pfx-secret"},
                                                               {"bSaveAs", "false"}});
  ASSERT_EQ(Value(byIssuer, "errorCode"), "0") << byIssuer;
  PutBase64("a-enc.pfx", Value(byIssuer, "Data"));
  OpenSsl("pkcs12 -in " + Q("a-enc.pfx") + " -passin pass:pfx-secret -nodes -out " + Q("a-enc.pfx.pem"));
  OpenSsl("pkey -in " + Q("a-enc.pfx.pem") + " -pubout -out " + Q("a-enc.pfx.pub"));
  OpenSsl("pkey -in " + Q("a-enc.key") + " -pubout -out " + Q("a-enc.pub"));
  EXPECT_EQ(File("a-enc.pfx.pub"), File("a-enc.pub"));

  // Deleted from the store by issuer and serial, then the whole container.
  EXPECT_EQ(Ask("/PelGetRsaCspCountOfCert", {}), "[{\"CertCount\":\"2\"}]");
  EXPECT_EQ(Ask("/PelRsaCspDelX509CertInStore", {{"Issuer", "O=Example, CN=Test CA"}, {"Serial", "20 02"}}),
            "[{\"errorCode\":\"0\"}]");
  EXPECT_EQ(Ask("/PelGetRsaCspCountOfCert", {}), "[{\"CertCount\":\"1\"}]");
  // Nothing left to match, in any letter case: nothing deleted, and "0" all the same.
  EXPECT_EQ(Ask("/PelRsaCspDelX509CertInStore", {{"Issuer", "cn=test ca, o=example"}, {"Serial", "2002"}}),
            "[{\"errorCode\":\"0\"}]");
  EXPECT_EQ(Ask("/PelGetRsaCspCountOfCert", {}), "[{\"CertCount\":\"1\"}]");
  EXPECT_EQ(Ask("/PelRsaCspDelContainer", {{"CspNamedel", kAesProvider}, {"Container", a}}), "[{\"errorCode\":\"0\"}]");
  EXPECT_EQ(Ask("/PelGetRsaCspCountOfCert", {}), "[{\"CertCount\":\"0\"}]");
  const std::string gone = Ask("/PelRsaCspExportSignX509Cert", {{"CspName", kAesProvider}, {"Container", a}});
  EXPECT_EQ(Value(gone, "errorCode").rfind("exportSignX509Cert|", 0), 0u) << gone;

  // Container B, the last request's: both certificates from bundles in one call.
  const std::string generatedB = Ask("/PelRsaCspGenContainerP10", choices);
  ASSERT_EQ(Value(generatedB, "errorCode"), "0") << generatedB;
  const std::string b = Value(generatedB, "Container");
  PutBase64("b.req", Value(generatedB, "P10"));
  Issue("b", "sign.ext", "0x2003");
  Bundle("b");
  const std::string temporaryB = Ask("/PelRsaCspGenEncKeyPair", csp);
  WrapEncryptionKey(Value(temporaryB, "Data"), "b-enc", "0x2004");
  Bundle("b-enc");
  EXPECT_EQ(Ask("/PelRsaCspImportSignEncP7Cert", {{"CspName", kAesProvider},
                                                  {"Container", "not this one"},
                                                  {"SignCert_Base64", Base64Of("b.p7b")},
                                                  {"EncCert_Base64", Base64Of("b-enc.p7b")},
                                                  {"EncPrikey_Base64", Base64Of("b-enc.wrapped")},
                                                  {"UKEK_Base64", Base64Of("b-enc.ukek")}}),
            "[{\"errorCode\":\"0\"}]");
  EXPECT_EQ(Exported("/PelRsaCspExportSignX509Cert", b), File("b.der"));
  EXPECT_EQ(Exported("/PelRsaCspExportEncX509Cert", b), File("b-enc.der"));

  // Container C: a request in it, then each bundle alone.
  const std::string c = "容器 C";
  FormParams inC = choices;
  inC.push_back({"Container", c});
  const std::string requestC = Ask("/PelRsaCspGenP10", inC);
  ASSERT_EQ(Value(requestC, "errorCode"), "0") << requestC;
  PutBase64("c.req", Value(requestC, "Data"));
  Issue("c", "sign.ext", "0x2005");
  Bundle("c");
  EXPECT_EQ(Ask("/PelRsaCspImportSignP7Cert", {{"CspName", kAesProvider}, {"Container", c}, {"P7Cert", Base64Of("c.p7b")}}),
            "[{\"errorCode\":\"0\"}]");
  const std::string temporaryC = Ask("/PelRsaCspGenEncKeyPair", csp);
  WrapEncryptionKey(Value(temporaryC, "Data"), "c-enc", "0x2006");
  Bundle("c-enc");
  FormParams encC = {{"CspName", kAesProvider},
                     {"Container", c},
                     {"P7Cert", Base64Of("c-enc.p7b")},
                     {"EncPrikey", Base64Of("c-enc.wrapped")},
                     {"UKEK", Base64Of("c-enc.ukek")},
                     {"bExport", "false"},
                     {"bProtect", "false"}};
  EXPECT_EQ(Ask("/PelRsaCspImportEncP7Cert", encC), "[{\"errorCode\":\"0\"}]");
  EXPECT_EQ(Exported("/PelRsaCspExportSignX509Cert", c), File("c.der"));
  EXPECT_EQ(Exported("/PelRsaCspExportEncX509Cert", c), File("c-enc.der"));
  // A second import of the same key fails: the temporary key is gone. The import read keyhold's text.
  EXPECT_EQ(Ask("/PelRsaCspImportEncP7Cert", encC), "[{\"errorCode\":\"-1\"}]");
  EXPECT_NE(service_->LogText().find(":CryptGetUserKey, 80090016"), std::string::npos) << service_->LogText();
  EXPECT_EQ(Ask("/PelRsaCspDelEncKeyPair", {}), "[{\"errorCode\":\"0\"}]");
  // A temporary key deleted on request cannot take the key wrapped for it.
  const std::string temporaryD = Ask("/PelRsaCspGenEncKeyPair", csp);
  WrapEncryptionKey(Value(temporaryD, "Data"), "d-enc", "0x2007");
  Bundle("d-enc");
  EXPECT_EQ(Ask("/PelRsaCspDelEncKeyPair", {}), "[{\"errorCode\":\"0\"}]");
  FormParams encD = encC;
  for (auto& [name, value] : encD) {
    if (name == "P7Cert") value = Base64Of("d-enc.p7b");
    if (name == "EncPrikey") value = Base64Of("d-enc.wrapped");
    if (name == "UKEK") value = Base64Of("d-enc.ukek");
  }
  EXPECT_EQ(Ask("/PelRsaCspImportEncP7Cert", encD), "[{\"errorCode\":\"-1\"}]");
  EXPECT_EQ(Exported("/PelRsaCspExportEncX509Cert", c), File("c-enc.der"));

  // The CA into "ROOT" needs the user's consent: keyhold's refusal is answered.
  OpenSsl("x509 -in " + Q("ca.pem") + " -outform DER -out " + Q("ca.der"));
  EXPECT_EQ(Ask("/PelRsaCspImportX509CertToStore", {{"X509Cert", Base64Of("ca.der")}, {"bRoot", "true"}}),
            "[{\"errorCode\":\"importX509CertToStore|2:CertAddEncodedCertificateToStore, 800704C7\"}]");
}

TEST_F(RsaEnrollService, OneCallEnrollmentStart) {
  const std::string started = Ask("/PelAdvRsaCspGenContainerP10", {{"CspName", kAesProvider},
                                                                   {"IKeySize", "1024"},
                                                                   {"DN", "CN=One Call, O=Example"},
                                                                   {"bDoubleCert", "true"}});
  ASSERT_EQ(Value(started, "errorCode"), "0") << started;
  PutBase64("adv.req", Value(started, "P10Value"));
  EXPECT_EQ(testsupport::RunCommand("openssl req -inform DER -in " + Q("adv.req") + " -noout -verify 2>&1").exitCode, 0);
  PutBase64("adv-enc.der", Value(started, "EncKeyPair"));
  EXPECT_NE(OpenSsl("rsa -pubin -RSAPublicKey_in -inform DER -in " + Q("adv-enc.der") + " -noout -text")
                .find("1024 bit"),
            std::string::npos);
  // Without a provider keyhold refuses, and says why.
  const std::string refused = Ask("/PelAdvRsaCspGenContainerP10",
                                  {{"IKeySize", "1024"}, {"DN", "CN=x"}, {"bDoubleCert", "false"}});
  EXPECT_NE(Value(refused, "errorCode").find("Have no Provider to have been set"), std::string::npos) << refused;
  EXPECT_EQ(Ask("/PelAdvRsaCspGenContainerP10", {{"CspName", kAesProvider}, {"IKeySize", "1024"}, {"DN", "CN=x"}}),
            "[{\"errorCode\":\"-20084\"}]");
}

}  // namespace
