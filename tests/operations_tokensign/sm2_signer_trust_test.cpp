// What errorCode 0 vouches for on an SM2 package, on every route that
// verifies one: the signature matches the certificate the package carries,
// and nothing about who issued that certificate unless the page gives the
// issuer's certificate in "SM2IssuerCert" (route table 0, "PortGrade" 2).
// The token routes never check an issuer; the page judges the "Cert" they
// answer. A certificate that a stranger made with his own key, naming the
// token root as its issuer and the token user as its subject, holds both
// sides: it passes without the issuer, and is refused with the real root
// there and by `openssl verify` of the answered "Cert".
#include <gtest/gtest.h>

#include <string>

#include "token_client.h"

namespace {

using signtest::Answer;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

const std::string kDistId = "distid:1234567812345678";
const std::string kText = "signed by whom?";
// A formatted form of one value ("form value"): the items block, then an
// empty pairs block.
const std::string kForm = "00000018" "00000010" "form value" "00000000";

std::string Wire(const std::string& der) { return signtest::UrlSafe(signtest::Base64Of(der)); }

class Sm2SignerTrust : public tokentest::TokenServiceTest {
 protected:
  // The packages of one signer (certificate and key files), in wire form.
  struct Packages {
    std::string certificate, attached, detached, form, hash;
  };
  Packages PackagesOf(const std::string& certificatePem, const std::string& key) {
    Packages made;
    made.certificate = Shell("openssl x509 -outform DER -in " + ShellQuote(certificatePem));
    auto sign = [&](const std::string& message) {
      WriteFile(scratch_ / "m", message);
      return Shell("openssl pkeyutl -sign -rawin -digest sm3 -pkeyopt " + kDistId + " -inkey " + ShellQuote(key) +
                   " -in " + ShellQuote(scratch_ / "m"));
    };
    made.attached = Wire(tokentest::AssembleSm2Package(made.certificate, sign(kText), &kText));
    made.detached = Wire(tokentest::AssembleSm2Package(made.certificate, sign(kText), nullptr));
    made.form = Wire(tokentest::AssembleSm2Package(made.certificate, sign(kForm), &kForm));
    // The hash route takes the 32 bytes as the digest itself.
    WriteFile(scratch_ / "h", Hash());
    const std::string hashSignature =
        Shell("openssl pkeyutl -sign -inkey " + ShellQuote(key) + " -in " + ShellQuote(scratch_ / "h"));
    made.hash = Wire(tokentest::AssembleSm2Package(made.certificate, hashSignature, nullptr));
    return made;
  }
  static std::string Hash() { return std::string(32, '\x5a'); }

  // A stranger's key, a root of his own named as the token root, and with
  // them a certificate for "CN=Token User" that names the token root as its
  // issuer: only the real root's key tells it from the real one.
  std::string Forge() {
    const std::string key = scratch_ / "stranger.key", root = scratch_ / "fakeroot.pem";
    const std::string csr = scratch_ / "forged.csr", forged = scratch_ / "forged.pem";
    Shell("openssl genpkey -algorithm SM2 -out " + ShellQuote(key));
    Shell("openssl req -x509 -new -key " + ShellQuote(key) + " -sm3 -sigopt " + kDistId +
          " -days 30 -subj '/CN=Corvane Token Root/O=Corvane Test' -out " + ShellQuote(root));
    Shell("openssl req -new -key " + ShellQuote(key) + " -sm3 -sigopt " + kDistId +
          " -subj '/CN=Token User/O=Corvane Test/C=CN' -out " + ShellQuote(csr));
    Shell("openssl x509 -req -in " + ShellQuote(csr) + " -CA " + ShellQuote(root) + " -CAkey " + ShellQuote(key) +
          " -set_serial 0x0BAD -days 30 -sm3 -sigopt " + kDistId + " -vfyopt " + kDistId + " -out " +
          ShellQuote(forged) + " 2>&1");
    return forged;
  }

  // `openssl verify` of a DER certificate against the token root.
  bool RootVouchesFor(const std::string& der) {
    WriteFile(scratch_ / "answered.der", der);
    Shell("openssl x509 -inform DER -in " + ShellQuote(scratch_ / "answered.der") + " -out " +
          ShellQuote(scratch_ / "answered.pem"));
    return RunCommand("openssl verify -vfyopt " + kDistId + " -CAfile " + ShellQuote(Pki("sm2root.pem")) + " " +
                          ShellQuote(scratch_ / "answered.pem"),
                      {}, true)
               .exitCode == 0;
  }
};

TEST_F(Sm2SignerTrust, AForgedIssuerPassesWithoutSm2IssuerCertAndIsRefusedWithTheRealRoot) {
  const std::string forgedPem = Forge();
  ASSERT_FALSE(HasFailure());
  const Packages real = PackagesOf(Pki("user.pem"), Pki("user.key"));
  const Packages forged = PackagesOf(forgedPem, scratch_ / "stranger.key");
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(Shell("openssl x509 -inform DER -noout -issuer -subject", forged.certificate),
            Shell("openssl x509 -inform DER -noout -issuer -subject", real.certificate));
  const std::string root = Wire(ReadFile(Pki("sm2root.der")));
  const std::string hash = Wire(Hash());

  struct Route {
    const char* path;
    tokentest::Params (*params)(const Packages&, const std::string& hash);
    // The answer to the forged signer with the real root as SM2IssuerCert;
    // the token routes do not read it, and answer the signer's "Cert".
    const char* forgedWithRoot;
    bool answersCert;
  };
  const Route routes[] = {
      {"/PelAttachedVerify",
       [](const Packages& p, const std::string&) -> tokentest::Params {
         return {{"PortGrade", "2"}, {"signedMsg", p.attached}};
       },
       "-20087", false},
      {"/PelDetachedVerify",
       [](const Packages& p, const std::string&) -> tokentest::Params {
         return {{"PortGrade", "2"}, {"signedMsg", p.detached}, {"PlainText", kText}};
       },
       "-20087", false},
      {"/PelFormFileVerify",
       [](const Packages& p, const std::string&) -> tokentest::Params {
         return {{"PortGrade", "2"}, {"signedMsg", p.form}};
       },
       "-20087", false},
      {"/PelSkfAttachedVerify",
       [](const Packages& p, const std::string&) -> tokentest::Params { return {{"signedMsg", p.attached}}; },
       "0", true},
      {"/PelSkfDetachedVerify",
       [](const Packages& p, const std::string&) -> tokentest::Params {
         return {{"SignedMsg", p.detached}, {"PlainText", kText}};
       },
       "0", true},
      {"/PelSKFSM2VerifyHash",
       [](const Packages& p, const std::string& h) -> tokentest::Params {
         return {{"signedMsg", p.hash}, {"HashValue", h}};
       },
       "0", true},
  };
  for (const Route& route : routes) {
    for (const bool isForged : {false, true}) {
      const Packages& packages = isForged ? forged : real;
      const std::string what = std::string(route.path) + (isForged ? " forged" : " real");
      tokentest::Params params = route.params(packages, hash);
      const Answer bare = AskOne(route.path, params);
      EXPECT_EQ(bare.count("errorCode") ? bare.at("errorCode") : "none", "0") << what << " without SM2IssuerCert";
      params.push_back({"SM2IssuerCert", root});
      const Answer checked = AskOne(route.path, params);
      EXPECT_EQ(checked.count("errorCode") ? checked.at("errorCode") : "none", isForged ? route.forgedWithRoot : "0")
          << what << " with the real root as SM2IssuerCert";
      // A token route answers the certificate it checked against: the page's
      // own check of it is what tells the two apart.
      EXPECT_EQ(bare.count("Cert"), route.answersCert ? 1u : 0u) << what;
      if (bare.count("Cert")) {
        EXPECT_EQ(Der(bare.at("Cert")), packages.certificate) << what;
        EXPECT_EQ(RootVouchesFor(Der(bare.at("Cert"))), !isForged) << what;
      }
    }
  }
}

}  // namespace
