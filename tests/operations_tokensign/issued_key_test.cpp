// A key made on the soft token and certified by someone else: softskf-admin
// gen-key writes the public key as PEM, the openssl command line reads it
// and issues a certificate for it, import-cert puts that on the token, and
// the running service lists the certificate and signs with the key, the
// signature checked by openssl with the PEM key.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../operations_sign/sign_client.h"
#include "sealhost_fixture.h"
#include "skf_test_support.h"
#include "test_support.h"

namespace {

using signtest::Answer;
using signtest::DecodeTwice;
using signtest::ParseAnswers;
using skftest::Admin;
using skftest::Shell;
using testsupport::ShellQuote;

const std::string kUserPin = "22222222";

// SOFTSKF_STATE_DIR names `state` while the object lives.
class StateDirSetting {
 public:
  explicit StateDirSetting(const std::string& state) {
    const char* old = std::getenv("SOFTSKF_STATE_DIR");
    if (old) saved_ = old;
    hadOne_ = old != nullptr;
    setenv("SOFTSKF_STATE_DIR", state.c_str(), 1);
  }
  ~StateDirSetting() {
    if (hadOne_) {
      setenv("SOFTSKF_STATE_DIR", saved_.c_str(), 1);
    } else {
      unsetenv("SOFTSKF_STATE_DIR");
    }
  }

 private:
  std::string saved_;
  bool hadOne_ = false;
};

TEST(IssuedTokenKey, GenKeyWritesAPemKeyThatOpensslCertifiesAndTheServiceListsAndSignsWith) {
  testsupport::ScopedHome home;
  testsupport::TempDir work;
  const std::string state = work / "state";
  ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
  StateDirSetting setting(state);
  Admin(state, "create-device dev1");
  Admin(state, "set-pin-cost dev1 4096");
  Admin(state, "create-app dev1 app1", "11111111\n" + kUserPin + "\n");

  // The key, printed in hex and written as PEM (readable by everyone: it is public).
  const std::string pub = work / "c1sign.pub.pem";
  const std::string hex = Admin(state, "gen-key dev1 app1 c1 sign --pem " + ShellQuote(pub), kUserPin + "\n");
  ASSERT_EQ(hex.size(), 129u) << hex;
  struct stat st {};
  ASSERT_EQ(stat(pub.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  const std::string text = Shell("openssl pkey -pubin -in " + ShellQuote(pub) + " -text -noout");
  EXPECT_NE(text.find("ASN1 OID: SM2"), std::string::npos) << text;
  // The same point: 04 || X || Y at the end of the SubjectPublicKeyInfo.
  const std::string point = Shell("openssl pkey -pubin -in " + ShellQuote(pub) +
                                  " -outform DER | tail -c 64 | od -An -tx1 -v | tr -d ' \\n'");
  EXPECT_EQ(point + "\n", hex);
  // id-ecPublicKey and the SM2 curve, as openssl writes an SM2 public key.
  const std::string spki = Shell("openssl asn1parse -in " + ShellQuote(pub));
  EXPECT_NE(spki.find(":id-ecPublicKey"), std::string::npos) << spki;
  EXPECT_NE(spki.find(":sm2"), std::string::npos) << spki;

  // A CA of openssl's issues the certificate for that key alone.
  const std::string distid = "distid:1234567812345678";
  const std::string ca = work / "ca";
  Shell("openssl genpkey -algorithm SM2 -out " + ShellQuote(ca + ".key"));
  Shell("openssl req -x509 -new -key " + ShellQuote(ca + ".key") + " -sm3 -sigopt " + distid +
        " -days 30 -subj '/CN=Issuing CA' -addext basicConstraints=critical,CA:TRUE"
        " -addext keyUsage=critical,keyCertSign,cRLSign -out " + ShellQuote(ca + ".pem"));
  testsupport::WriteFile(work / "leaf.ext", "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n");
  const std::string cert = work / "c1sign.pem";
  Shell("openssl x509 -new -force_pubkey " + ShellQuote(pub) + " -subj '/CN=Token Holder/O=Example/C=CN'" +
        " -CA " + ShellQuote(ca + ".pem") + " -CAkey " + ShellQuote(ca + ".key") + " -sm3 -sigopt " + distid +
        " -days 30 -extfile " + ShellQuote(work / "leaf.ext") + " -out " + ShellQuote(cert));
  Shell("openssl verify -vfyopt " + distid + " -CAfile " + ShellQuote(ca + ".pem") + " " + ShellQuote(cert));
  Admin(state, "import-cert dev1 app1 c1 sign " + ShellQuote(cert));
  EXPECT_NE(Admin(state, "list").find("sign certificate /CN=Token Holder/O=Example/C=CN"), std::string::npos);

  // The service lists it and signs with its key.
  testsupport::SealhostProcess::Options options;
  options.registeredLibraries = {skftest::SoftSkfPath()};
  testsupport::SealhostProcess service(options);
  ASSERT_TRUE(service.Start()) << service.Error();
  testsupport::TempDir scratch;
  const std::vector<Answer> listed =
      ParseAnswers(signtest::Ask(service, scratch, "/PelSkfGetCertsListInfo", {{"DllFilePath", skftest::SoftSkfPath()}}));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_NE(DecodeTwice(listed[0].at("certDN")).find("CN=Token Holder"), std::string::npos);
  EXPECT_NE(DecodeTwice(listed[0].at("issuerDN")).find("CN=Issuing CA"), std::string::npos);
  EXPECT_EQ(listed[0].at("CertType"), "SM2");
  const Answer signed_ = signtest::AskOne(service, scratch, "/PelSkfRawSign",
                                          {{"PlainText", "abc"},
                                           {"UsbKeyPin", kUserPin},
                                           {"DllFilePath", skftest::SoftSkfPath()},
                                           {"defultDN", "CN=Token Holder"}});
  ASSERT_EQ(signed_.count("signedData"), 1u) << signed_.at("errorCode");
  testsupport::WriteFile(work / "sig.der", signtest::FromBase64(signtest::Standard(signed_.at("signedData"))));
  testsupport::WriteFile(work / "msg", "abc");
  Shell("openssl pkeyutl -verify -rawin -digest sm3 -pkeyopt " + distid + " -pubin -inkey " + ShellQuote(pub) +
        " -in " + ShellQuote(work / "msg") + " -sigfile " + ShellQuote(work / "sig.der"));
}

}  // namespace
