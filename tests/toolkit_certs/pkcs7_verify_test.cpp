// The six verification entry points on RSA packages made by `openssl smime`
// and `openssl cms` (with and without signed attributes), and on our own.
#include <openssl/evp.h>

#include <cstdlib>

#include "certs_fixture.h"
#include "toolkit/cert_info.h"
#include "toolkit/pkcs7_build.h"
#include "toolkit/pkcs7_verify.h"

using namespace certtest;
using testsupport::ShellQuote;

namespace {

const std::string kData = "verification content\r\n\x00\xff tail";

class Pkcs7VerifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::make_unique<testsupport::ScopedHome>();
    Install(RsaPki());
    testsupport::WriteFile(dir_ / "data", kData);
  }
  // A DER package signed by openssl with the leaf's key.
  std::string Sign(const std::string& tool, const std::string& options, const std::string& leaf = "good") {
    const Pki& pki = RsaPki();
    capitest::Openssl(tool + " -sign -binary -outform DER -signer " + ShellQuote(pki.leaves.at(leaf)) +
                      " -inkey " + ShellQuote(pki.Key(leaf)) + " -in " + ShellQuote(dir_ / "data") + " -out " +
                      ShellQuote(dir_ / "p7") + " " + options);
    return testsupport::ReadFile(dir_ / "p7");
  }
  static int Detached(const std::string& p7, const std::string& data, toolkit::CertInfoText* info = nullptr) {
    const std::string text = Base64(p7);
    return CodeOf([&] {
      toolkit::Pkcs7Verification result = toolkit::verify_pkcs7_detached(text, View(data), {});
      if (info != nullptr) *info = result.signer;
    });
  }
  // The content handed out (empty when the verification fails).
  static int Attached(const std::string& p7, std::string* content) {
    const std::string text = Base64(p7);
    content->clear();
    return CodeOf([&] { *content = Str(toolkit::verify_pkcs7_attached(text, {}).content); });
  }
  std::unique_ptr<testsupport::ScopedHome> home_;
  testsupport::TempDir dir_;
};

std::string Sha(const std::string& data, const EVP_MD* md) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(data.data(), data.size(), out, &size, md, nullptr);
  return Str(out, static_cast<int>(size));
}

TEST_F(Pkcs7VerifyTest, OpensslPackagesVerifyThroughEveryEntryPoint) {
  struct Case {
    const char* tool;
    const char* options;
    const EVP_MD* md;
  } cases[] = {
      {"smime", "-noattr -md sha256", EVP_sha256()},
      {"cms", "-noattr -md sha1", EVP_sha1()},
      {"cms", "-md sha256", EVP_sha256()},
      {"cms", "-md sha512", EVP_sha512()},
  };
  const std::string goodDer = RsaPki().Der("good");
  for (const Case& c : cases) {
    for (const bool detached : {true, false}) {
      SCOPED_TRACE(std::string(c.tool) + " " + c.options + (detached ? " detached" : " attached"));
      const std::string p7 = Sign(c.tool, std::string(c.options) + (detached ? "" : " -nodetach"));
      const std::string text = Base64(p7);
      if (detached) {
        toolkit::CertInfoText info{};
        EXPECT_EQ(Detached(p7, kData, &info), 0);
        EXPECT_EQ(info.subject, "CN=Good Signer, O=Corvane Test, C=CN");
        std::string changed = kData;
        changed[3] ^= 1;
        EXPECT_EQ(Detached(p7, changed), -20032);

        const toolkit::Pkcs7Verification wide = toolkit::verify_pkcs7_detached_wide(text, View(kData), {});
        EXPECT_EQ(Str(wide.signerCertificate), goodDer);
        EXPECT_EQ(wide.signerWide.subject, u"CN=Good Signer, O=Corvane Test, C=CN");

        const std::string hash = Base64(Sha(kData, c.md));
        EXPECT_EQ(CodeOf([&] { toolkit::verify_pkcs7_hash(text, hash); }), 0);
        const std::string wrongHash = Base64(Sha(changed, c.md));
        EXPECT_EQ(CodeOf([&] { toolkit::verify_pkcs7_hash(text, wrongHash); }), -20032);
        EXPECT_EQ(Str(toolkit::verify_pkcs7_sm2_hash(text, View(kData), {}).signerCertificate), goodDer);
        // An attached verification of a detached package checks empty content.
        std::string content = "x";
        EXPECT_EQ(Attached(p7, &content), -20032);
        EXPECT_EQ(content, "");
      } else {
        std::string content;
        EXPECT_EQ(Attached(p7, &content), 0);
        EXPECT_EQ(content, kData);
        const toolkit::Pkcs7Verification wide = toolkit::verify_pkcs7_attached_wide(text, {});
        EXPECT_EQ(Str(wide.content), kData);
        EXPECT_EQ(Str(wide.signerCertificate), goodDer);
        EXPECT_EQ(Detached(p7, kData), -20010);
      }
    }
  }
}

TEST_F(Pkcs7VerifyTest, SignerFaultsGiveTheirCodes) {
  struct Case {
    const char* leaf;
    int code;
  } cases[] = {{"good", 0}, {"expired", -20011}, {"revoked", -20012}, {"unknown", -20061}};
  for (const Case& c : cases) {
    EXPECT_EQ(Detached(Sign("cms", "-noattr -md sha256", c.leaf), kData), c.code) << c.leaf;
  }
}

TEST_F(Pkcs7VerifyTest, OurPackagesPlainAndCompressed) {
  const Pki& pki = RsaPki();
  capitest::Openssl("dgst -sha256 -sign " + ShellQuote(pki.Key("good")) + " -out " + ShellQuote(dir_ / "sig") + " " +
                    ShellQuote(dir_ / "data"));
  const std::string sig = testsupport::ReadFile(dir_ / "sig");
  auto cert = Context(pki.Der("good"));
  toolkit::Bytes p7 =
      toolkit::build_rsa_signed_data(false, View(kData), cert.get(), "2.16.840.1.101.3.4.2.1", View(sig));
  const std::string plain = Str(p7);
  ASSERT_TRUE(toolkit::gzip_compress_in_place(p7, 1));
  const std::string compressed = Str(p7);
  for (const std::string& package : {plain, compressed}) {
    std::string content;
    EXPECT_EQ(Attached(package, &content), 0);
    EXPECT_EQ(content, kData);
  }
}

TEST_F(Pkcs7VerifyTest, RsaDigestRulesBySystemVersion) {
  const std::string p7 = Sign("cms", "-noattr -md sha256");
  struct Case {
    int versionClass;
    int code;
  } cases[] = {{1, 0}, {0, 0}, {-1, -20033}, {-2, -20058}};
  for (const Case& c : cases) {
    const testsupport::ScopedEnvironmentValue system("CORVANE_OS_VERSION_CLASS", std::to_string(c.versionClass).c_str());
    EXPECT_EQ(Detached(p7, kData), c.code) << c.versionClass;
  }
  {
    // SHA-1 is checked on every system.
    const testsupport::ScopedEnvironmentValue system("CORVANE_OS_VERSION_CLASS", "-1");
    EXPECT_EQ(Detached(Sign("cms", "-noattr -md sha1"), kData), 0);
  }
  // A given hash whose size is not the digest's.
  const std::string text = Base64(p7);
  const std::string shortHash = Base64(Sha(kData, EVP_sha1()));
  EXPECT_EQ(CodeOf([&] { toolkit::verify_pkcs7_hash(text, shortHash); }), -20043);
}

TEST_F(Pkcs7VerifyTest, InputsThatAreNotPackages) {
  const std::string a = "a";
  EXPECT_EQ(CodeOf([&] { toolkit::verify_pkcs7_detached({}, View(a), {}); }), -20001);
  EXPECT_EQ(CodeOf([&] { toolkit::verify_pkcs7_detached("QUJD", View(a), {}); }), -20088);
  EXPECT_EQ(CodeOf([&] { toolkit::verify_pkcs7_detached("QUJDR", View(a), {}); }), -20002);
  // RSASSA-PSS in the SignerInfo is neither RSA (rsaEncryption) nor SM2.
  const std::string pss = Sign("cms", "-noattr -md sha256 -keyopt rsa_padding_mode:pss");
  EXPECT_EQ(Detached(pss, kData), -20088);
  // Every truncation of a good package is refused with a code.
  const std::string p7 = Sign("cms", "-md sha256");
  for (size_t cut = 0; cut < p7.size(); cut += 7) {
    EXPECT_LT(Detached(p7.substr(0, cut), kData), 0) << cut;
  }
}

}  // namespace
