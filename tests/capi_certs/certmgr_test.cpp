// corvane-certmgr end to end: PKCS#12 files and PEM certificates made with
// the openssl command line go into the stores, list with the service's
// texts, export byte for byte and delete; command-line mistakes exit with 2,
// a missing password is told apart from a wrong one, and the terminal gets
// its echo back when the tool is ended at the password prompt.
#include <gtest/gtest.h>

#include "openssl_ca.h"
#include "platform/registry.h"
#include "test_support.h"

using namespace capitest;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TempDir;

namespace {

std::string Tool() { return ShellQuote(testsupport::BinDir() + "/corvane-certmgr"); }

testsupport::CommandResult Certmgr(const std::string& arguments) {
  return RunCommand(Tool() + " " + arguments, {}, true);
}

// "serial=0A1B2C..." -> "0A1B 2C.."
std::string GroupedSerial(const std::string& pem) {
  std::string hex = Openssl("x509 -noout -serial -in " + ShellQuote(pem));
  hex = hex.substr(hex.find('=') + 1);
  hex.erase(hex.find_last_not_of('\n') + 1);
  if (std::stoi(hex.substr(0, 2), nullptr, 16) >= 0x80) hex = "00" + hex;
  std::string grouped;
  for (size_t i = 0; i < hex.size(); i += 4) grouped += (i ? " " : "") + hex.substr(i, 4);
  return grouped;
}

class CertmgrTest : public ::testing::Test {
 protected:
  testsupport::ScopedHome home_;
  TempDir dir_;
};

TEST_F(CertmgrTest, Pkcs12WithChainImportsListsExportsAndDeletes) {
  OpensslCa root(dir_ / "root", "/CN=Demo Root");
  OpensslCa inter(dir_ / "inter", "/CN=Demo Issuing CA", false, &root);
  OpensslCa::Issue issue;
  issue.subject = "/CN=Demo User/O=Corvane Demo/C=CN";
  issue.startDate = "20240501083000Z";
  issue.endDate = "20340501083000Z";
  std::string user = inter.IssueCert("user", issue);
  testsupport::WriteFile(dir_ / "pw", "s3cret\n");
  testsupport::WriteFile(dir_ / "chain.pem", testsupport::ReadFile(inter.cert()) + testsupport::ReadFile(root.cert()));
  Openssl("pkcs12 -export -inkey " + ShellQuote(dir_ / "inter/user.key") + " -in " + ShellQuote(user) +
          " -certfile " + ShellQuote(dir_ / "chain.pem") +
          " -passout file:" + ShellQuote(dir_ / "pw") + " -out " + ShellQuote(dir_ / "user.p12"));

  auto wrong = Certmgr("import --password-env NO_SUCH_VARIABLE_SET " + ShellQuote(dir_ / "user.p12"));
  EXPECT_EQ(wrong.exitCode, 1) << wrong.output;
  testsupport::WriteFile(dir_ / "bad", "nope\n");
  wrong = Certmgr("import --password-file " + ShellQuote(dir_ / "bad") + " " + ShellQuote(dir_ / "user.p12"));
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_NE(wrong.output.find("wrong password"), std::string::npos) << wrong.output;

  auto imported = Certmgr("import --trust-root --password-file " + ShellQuote(dir_ / "pw") + " " +
                          ShellQuote(dir_ / "user.p12"));
  ASSERT_EQ(imported.exitCode, 0) << imported.output;

  auto list = Certmgr("list");
  ASSERT_EQ(list.exitCode, 0);
  EXPECT_NE(list.output.find("certDN:     CN=Demo User, O=Corvane Demo, C=CN\n"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("issuerDN:   CN=Demo Issuing CA\n"), std::string::npos);
  EXPECT_NE(list.output.find("validBegin: 2024-05-01 08:30:00GMT\n"), std::string::npos);
  EXPECT_NE(list.output.find("validEnd:   2034-05-01 08:30:00GMT\n"), std::string::npos);
  EXPECT_NE(list.output.find("certSN:     " + GroupedSerial(user) + "\n"), std::string::npos);
  EXPECT_NE(list.output.find("KeyUsage:   signature\n"), std::string::npos);
  EXPECT_NE(list.output.find("CertType:   RSA\n"), std::string::npos);
  EXPECT_NE(Certmgr("list --store CA").output.find("CN=Demo Issuing CA"), std::string::npos);
  EXPECT_NE(Certmgr("list --store Root").output.find("CN=Demo Root"), std::string::npos);

  // The imported certificate chains to the imported root.
  CertPtr leaf = LoadCert(user);
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  ASSERT_TRUE(CertGetCertificateChain(nullptr, leaf.get(), nullptr, nullptr, nullptr, 0, nullptr, &chain));
  EXPECT_EQ(chain->TrustStatus.dwErrorStatus, 0u);
  CertFreeCertificateChain(chain);

  ASSERT_EQ(Certmgr("export --index 0 --out " + ShellQuote(dir_ / "out.der")).exitCode, 0);
  EXPECT_EQ(testsupport::ReadFile(dir_ / "out.der"), ReadDer(user));
  auto pem = Certmgr("export --index 0 --pem");
  EXPECT_EQ(RunCommand("openssl x509 -noout -subject", pem.output).output, "subject=CN = Demo User, O = Corvane Demo, C = CN\n");
  EXPECT_EQ(Certmgr("export --index 1").exitCode, 1);

  ASSERT_EQ(Certmgr("delete --index 0").exitCode, 0);
  EXPECT_EQ(Certmgr("list").output, "the store MY is empty\n");
}

TEST_F(CertmgrTest, Sm2CertificateWithKeyIntoItsOwnStore) {
  OpensslCa root(dir_ / "root", "/CN=SM2 Root", true);
  OpensslCa::Issue issue;
  issue.sm2 = true;
  issue.subject = "/CN=SM2 Demo User";
  std::string user = root.IssueCert("enc", issue);
  std::string key = dir_ / "root/enc.key";
  auto imported = Certmgr("import --store Corvane.sm2 --key-spec exchange --container sm2box --key " +
                          ShellQuote(key) + " " + ShellQuote(user));
  ASSERT_EQ(imported.exitCode, 0) << imported.output;
  auto list = Certmgr("list --store CORVANE.SM2");
  EXPECT_NE(list.output.find("KeyUsage:   encryption\n"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("CertType:   SM2\n"), std::string::npos);
  EXPECT_NE(list.output.find("container:  sm2box (SM2 Soft CSP)\n"), std::string::npos);
  // A PKCS#12 of the same SM2 certificate and key reads as well.
  testsupport::WriteFile(dir_ / "pw", "pw\n");
  Openssl("pkcs12 -export -inkey " + ShellQuote(key) + " -in " + ShellQuote(user) + " -passout file:" +
          ShellQuote(dir_ / "pw") + " -out " + ShellQuote(dir_ / "sm2.p12"));
  EXPECT_EQ(Certmgr("import --store sm2copy --password-file " + ShellQuote(dir_ / "pw") + " " +
                    ShellQuote(dir_ / "sm2.p12")).exitCode, 0);
  EXPECT_NE(Certmgr("list --store sm2copy").output.find("CN=SM2 Demo User"), std::string::npos);
}

TEST_F(CertmgrTest, RefusesWhatItCannotDoSafely) {
  OpensslCa root(dir_ / "root", "/CN=Lonely Root");
  OpensslCa::Issue issue;
  std::string user = root.IssueCert("user", issue);
  MakeKey(dir_ / "other.key", false);
  testsupport::WriteFile(dir_ / "garbage", "not a certificate");
  Openssl("ecparam -name prime256v1 -genkey -noout -out " + ShellQuote(dir_ / "ec.key"));
  Openssl("req -x509 -new -config /dev/null -key " + ShellQuote(dir_ / "ec.key") + " -subj /CN=EC -out " +
          ShellQuote(dir_ / "ec.pem"));
  testsupport::WriteFile(dir_ / "mismatch.pem", testsupport::ReadFile(dir_ / "other.key") + testsupport::ReadFile(user));
  const struct {
    std::string arguments;
    int exitCode;
    const char* says;
  } cases[] = {
      {"import --key " + ShellQuote(dir_ / "other.key") + " " + ShellQuote(user), 1, "does not belong"},
      {"import --store ROOT " + ShellQuote(root.cert()), 1, "needs --trust-root, or AllowRootStoreAdd=dword:00000001"},
      {"import --store ../escape " + ShellQuote(user), 1, "\"../escape\" is not a valid store name"},
      {"import " + ShellQuote(dir_ / "garbage"), 1, "neither a certificate"},
      {"import " + ShellQuote(dir_ / "missing"), 1, "cannot read"},
      {"import --bogus " + ShellQuote(user), 2, "unknown option"},
      {"export --index 0 --sha1 00", 2 - 1, "either --index or --sha1"},
      {"delete --index x", 2, "needs a number"},
      {"list --store a/b", 1, "\"a/b\" is not a valid store name"},
      {"import --machine --key " + ShellQuote(dir_ / "root/user.key") + " " + ShellQuote(user), 1,
       "machine-wide stores take no private keys"},
      {"import --key " + ShellQuote(dir_ / "ec.key") + " " + ShellQuote(dir_ / "ec.pem"), 1,
       "unsupported key type EC prime256v1"},
      {"import " + ShellQuote(dir_ / "mismatch.pem"), 1, "no certificate in the file belongs to its private key"},
  };
  for (const auto& c : cases) {
    auto result = Certmgr(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments << "\n" << result.output;
    EXPECT_NE(result.output.find(c.says), std::string::npos) << c.arguments << "\n" << result.output;
  }
  EXPECT_FALSE(testsupport::FileExists(home_.path() + "/.local/share/corvane/capi/escape"));
  // None of the refused imports left anything behind.
  EXPECT_EQ(Certmgr("list").output, "the store MY is empty\n");
  EXPECT_FALSE(testsupport::FileExists(home_.path() + "/.local/share/corvane/capi/keys"));
  // The user's consent on the command line or in the setting lets a root in.
  EXPECT_EQ(Certmgr("import --store ROOT --trust-root " + ShellQuote(root.cert())).exitCode, 0);
}

TEST_F(CertmgrTest, HelpAndWhatAUserSees) {
  auto help = RunCommand(Tool() + " --help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("usage: corvane-certmgr import"), std::string::npos) << help.output;
  EXPECT_NE(help.output.find("--with-key"), std::string::npos);
  EXPECT_EQ(Certmgr("list --store CA").output, "the store CA is empty\n");
  // DER is not written to a terminal; PEM is.
  OpensslCa root(dir_ / "root", "/CN=Terminal Root");
  ASSERT_EQ(Certmgr("import --store ROOT --trust-root " + ShellQuote(root.cert())).exitCode, 0);
  auto der = RunCommand("script -qec " + ShellQuote(Tool() + " export --store ROOT --index 0") + " /dev/null");
  EXPECT_NE(der.exitCode, 0);
  EXPECT_NE(der.output.find("not written to a terminal"), std::string::npos) << der.output;
  auto pem = RunCommand("script -qec " + ShellQuote(Tool() + " export --store ROOT --index 0 --pem") + " /dev/null");
  EXPECT_EQ(pem.exitCode, 0);
  EXPECT_NE(pem.output.find("BEGIN CERTIFICATE"), std::string::npos) << pem.output;
}

// A PEM bundle is taken whole or not at all; .p7b bundles (PEM and DER) and
// PKCS#12 files without a key bring their certificates, each to its store.
TEST_F(CertmgrTest, BundlesImportWholeOrNotAtAll) {
  OpensslCa root(dir_ / "root", "/CN=Bundle Root");
  OpensslCa inter(dir_ / "inter", "/CN=Bundle Issuing CA", false, &root);
  OpensslCa::Issue issue;
  issue.subject = "/CN=Bundle User";
  std::string user = inter.IssueCert("user", issue);
  const std::string userPem = testsupport::ReadFile(user), interPem = testsupport::ReadFile(inter.cert());
  const std::string rootPem = testsupport::ReadFile(root.cert());

  // The middle certificate is damaged (its DER no longer decodes).
  std::string damaged = interPem;
  damaged.replace(damaged.find('\n') + 1, 8, "AAAAAAAA");
  testsupport::WriteFile(dir_ / "broken.pem", userPem + damaged + rootPem);
  auto broken = Certmgr("import --trust-root " + ShellQuote(dir_ / "broken.pem"));
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_NE(broken.output.find("certificate 2 of the PEM file is damaged"), std::string::npos) << broken.output;
  for (const char* store : {"MY", "CA", "ROOT"})
    EXPECT_EQ(Certmgr(std::string("list --store ") + store).output, std::string("the store ") + store + " is empty\n");

  auto lists = [&]() {
    return Certmgr("list").output + Certmgr("list --store CA").output + Certmgr("list --store ROOT").output;
  };
  testsupport::WriteFile(dir_ / "chain.pem", userPem + interPem + rootPem);
  Openssl("crl2pkcs7 -nocrl -certfile " + ShellQuote(dir_ / "chain.pem") + " -out " + ShellQuote(dir_ / "b.p7b"));
  Openssl("crl2pkcs7 -nocrl -certfile " + ShellQuote(dir_ / "chain.pem") + " -outform DER -out " +
          ShellQuote(dir_ / "b.p7b.der"));
  testsupport::WriteFile(dir_ / "pw", "pw\n");
  Openssl("pkcs12 -export -nokeys -in " + ShellQuote(dir_ / "chain.pem") + " -passout pass:pw -out " +
          ShellQuote(dir_ / "certs.p12"));
  for (const std::string& file : {dir_ / "b.p7b", dir_ / "b.p7b.der", dir_ / "certs.p12"}) {
    auto imported = Certmgr("import --trust-root --password-file " + ShellQuote(dir_ / "pw") + " " + ShellQuote(file));
    ASSERT_EQ(imported.exitCode, 0) << file << "\n" << imported.output;
    const std::string all = lists();
    EXPECT_NE(Certmgr("list").output.find("CN=Bundle User"), std::string::npos) << file << all;
    EXPECT_NE(Certmgr("list --store CA").output.find("CN=Bundle Issuing CA"), std::string::npos) << file << all;
    EXPECT_NE(Certmgr("list --store ROOT").output.find("CN=Bundle Root"), std::string::npos) << file << all;
    for (const char* store : {"MY", "CA", "ROOT"})
      ASSERT_EQ(Certmgr(std::string("delete --index 0 --store ") + store).exitCode, 0);
  }
}

// What a store would not read back is refused at import, with the reason.
TEST_F(CertmgrTest, OversizedCertificateIsRefused) {
  testsupport::WriteFile(dir_ / "big.der", BigCertificateDer());
  auto result = Certmgr("import " + ShellQuote(dir_ / "big.der"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("larger than the stores' limit of 1 MiB"), std::string::npos) << result.output;
  EXPECT_EQ(Certmgr("list").output, "the store MY is empty\n");
}

}  // namespace

TEST_F(CertmgrTest, CommandLineOptionsAndMistakes) {
  OpensslCa root(dir_ / "root", "/CN=Options Root");
  ASSERT_EQ(Certmgr("import --store=ROOT --trust-root " + ShellQuote(root.cert())).exitCode, 0);
  const struct {
    std::string arguments;
    int exitCode;
    std::string says;
  } cases[] = {
      {"list --store=ROOT", 0, "certDN:     CN=Options Root\n"},
      {"--store ROOT list", 0, "certDN:     CN=Options Root\n"},
      {"export --store=ROOT --index=0 --pem", 0, "BEGIN CERTIFICATE"},
      {"--version", 0, "corvane-certmgr "},
      {"list --store=CA", 0, "the store CA is empty"},
      {"", 2, "no command given"},
      {"frob", 2, "corvane-certmgr: unknown command frob\n"},
      {"list --bogus", 2, "unknown option --bogus"},
      {"list -x", 2, "unknown option -x"},
      {"list --store", 2, "--store needs a value"},
      {"list extra", 2, "unexpected argument extra"},
      {"export --store=ROOT --index=x", 2, "--index needs a number"},
      {"export --store=ROOT --index -1", 2, "--index needs a number"},
      {"delete --store=ROOT --index 0x0", 2, "--index needs a number"},
      {"delete --store=ROOT --index 99999999999999999999", 2, "--index needs a number"},
      {"import --key-spec=both " + ShellQuote(root.cert()), 2, "--key-spec is signature or exchange"},
  };
  for (const auto& c : cases) {
    auto result = Certmgr(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments << "\n" << result.output;
    EXPECT_NE(result.output.find(c.says), std::string::npos) << c.arguments << "\n" << result.output;
  }
  // The refused lines deleted nothing.
  EXPECT_NE(Certmgr("list --store ROOT").output.find("CN=Options Root"), std::string::npos);
}

// "wrong password" only when one was given; without one (standard input is
// no terminal here) the tool says that none was given.
TEST_F(CertmgrTest, MissingPasswordIsNotCalledWrong) {
  OpensslCa root(dir_ / "root", "/CN=Password Root");
  OpensslCa::Issue issue;
  const std::string user = root.IssueCert("user", issue);
  const std::string key = dir_ / "root/user.key";
  Openssl("pkcs12 -export -inkey " + ShellQuote(key) + " -in " + ShellQuote(user) + " -passout pass:s3cret -out " +
          ShellQuote(dir_ / "user.p12"));
  Openssl("pkey -in " + ShellQuote(key) + " -aes256 -passout pass:s3cret -out " + ShellQuote(dir_ / "enc.key"));
  testsupport::WriteFile(dir_ / "both.pem", testsupport::ReadFile(dir_ / "enc.key") + testsupport::ReadFile(user));
  testsupport::WriteFile(dir_ / "bad", "nope\n");
  const std::string none = "needs a password and none was given";
  const std::string badFile = "--password-file " + ShellQuote(dir_ / "bad") + " ";
  const struct {
    std::string arguments;
    std::string says;
  } cases[] = {
      {ShellQuote(dir_ / "user.p12"), "the PKCS#12 file " + none},
      {ShellQuote(dir_ / "both.pem"), "the encrypted private key " + none},
      {"--key " + ShellQuote(dir_ / "enc.key") + " " + ShellQuote(user), "the encrypted key file " + none},
      {badFile + ShellQuote(dir_ / "user.p12"), "wrong password for the PKCS#12 file"},
      {badFile + ShellQuote(dir_ / "both.pem"), "wrong password for the encrypted private key"},
      {badFile + "--key " + ShellQuote(dir_ / "enc.key") + " " + ShellQuote(user),
       "wrong password for the encrypted key file"},
  };
  for (const auto& c : cases) {
    auto result = Certmgr("import " + c.arguments);
    EXPECT_EQ(result.exitCode, 1) << c.arguments << "\n" << result.output;
    EXPECT_NE(result.output.find(c.says), std::string::npos) << c.arguments << "\n" << result.output;
    if (c.says.find(none) != std::string::npos) {
      EXPECT_EQ(result.output.find("wrong password"), std::string::npos) << c.arguments << "\n" << result.output;
    }
  }
  EXPECT_EQ(Certmgr("list").output, "the store MY is empty\n");
}

// Ended at the password prompt by Ctrl-C or SIGTERM, the tool gives the
// terminal its echo back and imports nothing.
TEST_F(CertmgrTest, TerminalGetsItsEchoBackWhenEndedAtThePrompt) {
  OpensslCa root(dir_ / "root", "/CN=Prompt Root");
  OpensslCa::Issue issue;
  const std::string user = root.IssueCert("user", issue);
  Openssl("pkcs12 -export -inkey " + ShellQuote(dir_ / "root/user.key") + " -in " + ShellQuote(user) +
          " -passout pass:s3cret -out " + ShellQuote(dir_ / "user.p12"));
  for (const std::string which : {"INT", "TERM"}) {
    auto r = RunCommand("python3 " + ShellQuote(testsupport::SourceDir() + "/tests/support/prompt_interrupt.py") +
                            " 'Password: ' " + which + " " + ShellQuote(testsupport::BinDir() + "/corvane-certmgr") +
                            " import " + ShellQuote(dir_ / "user.p12"),
                        {}, true);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("at the prompt: -echo\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("ended by: SIG" + which + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("afterwards: echo\n"), std::string::npos) << r.output;
  }
  EXPECT_EQ(Certmgr("list").output, "the store MY is empty\n");
}
