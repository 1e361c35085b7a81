// The roots this project makes vouch for the loopback only: the development
// root the build embeds and the demo root of scripts/make-demo-tls carry
// critical name constraints that the openssl command line shows and enforces
// (a leaf for another name fails `openssl verify`), the demo root's key is
// gone once its server certificate exists, and curl reaches the running
// service by IP and by "localhost" trusting that root alone.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "sealhost_fixture.h"
#include "test_support.h"

namespace {

using testsupport::CommandResult;
using testsupport::FileExists;
using testsupport::RunCommand;
using testsupport::ShellQuote;

std::string DevRoot() { return TRUSTSEED_EMBEDDED_ROOT; }
std::string DevRootKey() { return DevRoot().substr(0, DevRoot().size() - 4) + ".key"; }

// Makes demo TLS files into `folder` as scripts/run does.
void MakeDemoTls(const std::string& folder, const std::string& password) {
  CommandResult made = RunCommand("TLS_KEY_PASSWORD=" + ShellQuote(password) + " " +
                                      ShellQuote(testsupport::SourceDir() + "/scripts/make-demo-tls") + " " +
                                      ShellQuote(folder),
                                  "", true);
  ASSERT_EQ(made.exitCode, 0) << made.output;
}

void ExpectLoopbackConstraints(const std::string& rootPem) {
  CommandResult text = RunCommand("openssl x509 -noout -text -in " + ShellQuote(rootPem), "", true);
  ASSERT_EQ(text.exitCode, 0) << text.output;
  EXPECT_TRUE(std::regex_search(text.output, std::regex(R"(X509v3 Name Constraints: critical\n\s*Permitted:\n)"
                                                        R"(\s*IP:127\.0\.0\.1/255\.255\.255\.255\n)"
                                                        R"(\s*DNS:localhost\n\s*(X509v3 |Signature Algorithm))")))
      << text.output;
  EXPECT_EQ(text.output.find("Excluded"), std::string::npos) << text.output;
  EXPECT_TRUE(std::regex_search(text.output, std::regex(R"(Basic Constraints: critical\n\s*CA:TRUE)"))) << text.output;
}

// `openssl verify -CAfile root` of a leaf the root's key issues for `subject`
// with subjectAltName `names`.
CommandResult VerifyLeaf(const std::string& root, const std::string& key, const std::string& subject,
                         const std::string& names) {
  testsupport::TempDir work;
  std::string make = "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj " +
                     ShellQuote(subject) + " -keyout " + ShellQuote(work / "leaf.key") + " -out " +
                     ShellQuote(work / "leaf.csr") + " 2>/dev/null && printf '%s\\n' " +
                     ShellQuote("subjectAltName=" + names) + " 'extendedKeyUsage=serverAuth' > " +
                     ShellQuote(work / "ext") + " && openssl x509 -req -in " + ShellQuote(work / "leaf.csr") +
                     " -CA " + ShellQuote(root) + " -CAkey " + ShellQuote(key) + " -CAserial " +
                     ShellQuote(work / "serial") + " -CAcreateserial -days 2 -extfile " + ShellQuote(work / "ext") +
                     " -out " + ShellQuote(work / "leaf.pem") + " 2>/dev/null";
  CommandResult made = RunCommand(make, "", true);
  EXPECT_EQ(made.exitCode, 0) << made.output;
  return RunCommand("openssl verify -CAfile " + ShellQuote(root) + " " + ShellQuote(work / "leaf.pem"), "", true);
}

TEST(LoopbackRoot, DevelopmentRootShowsCriticalNameConstraints) { ExpectLoopbackConstraints(DevRoot()); }

TEST(LoopbackRoot, DevelopmentRootVouchesForTheLoopbackOnly) {
  if (!FileExists(DevRootKey())) GTEST_SKIP() << "the build embeds a given root, not its own";
  struct Case {
    const char* subject;
    const char* names;
    bool good;
  } cases[] = {
      {"/CN=127.0.0.1", "IP:127.0.0.1,DNS:localhost", true},
      {"/CN=localhost", "DNS:localhost", true},
      {"/CN=Corvane Service", "IP:127.0.0.1", true},
      {"/CN=evil.test", "DNS:evil.test", false},
      {"/CN=Corvane Service", "IP:127.0.0.1,DNS:evil.test", false},
      {"/CN=Corvane Service", "IP:10.0.0.1", false},
      {"/CN=Corvane Service", "DNS:localhost.evil.test", false},
      // OpenSSL takes a host-like CN for a DNS name when no DNS name is given.
      {"/CN=127.0.0.1", "IP:127.0.0.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.subject) + " " + c.names);
    CommandResult verified = VerifyLeaf(DevRoot(), DevRootKey(), c.subject, c.names);
    EXPECT_EQ(verified.exitCode == 0, c.good) << verified.output;
    if (!c.good) {
      EXPECT_NE(verified.output.find("permitted subtree violation"), std::string::npos) << verified.output;
    }
  }
}

TEST(LoopbackRoot, DemoRootIsConstrainedAndItsKeyIsGone) {
  testsupport::TempDir demo;
  MakeDemoTls(demo / "cert", "pw 'demo' 1");
  ExpectLoopbackConstraints(demo / "cert/serverroot.pem");

  // Only the three TLS files remain: no root key, serial or work folder.
  EXPECT_EQ(RunCommand("ls -A " + ShellQuote(demo / "cert")).output, "127cert.pem\n127key.pem\nserverroot.pem\n");
  EXPECT_EQ(RunCommand("grep -rlE -- '-----BEGIN (EC |RSA )?PRIVATE KEY' " + ShellQuote(demo.path())).output, "")
      << "an unencrypted key";

  const std::string verify = "openssl verify -CAfile " + ShellQuote(demo / "cert/serverroot.pem") + " -purpose sslserver ";
  for (const char* name : {"-verify_ip 127.0.0.1", "-verify_hostname localhost"}) {
    SCOPED_TRACE(name);
    CommandResult verified = RunCommand(verify + std::string(name) + " " + ShellQuote(demo / "cert/127cert.pem"), "", true);
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
  }
  EXPECT_NE(RunCommand(verify + "-verify_hostname evil.test " + ShellQuote(demo / "cert/127cert.pem"), "", true).exitCode,
            0);
  EXPECT_EQ(RunCommand("openssl pkey -noout -passin " + ShellQuote("pass:pw 'demo' 1") + " -in " +
                       ShellQuote(demo / "cert/127key.pem"))
                .exitCode,
            0);

  // A second demo gets a root of its own.
  testsupport::TempDir again;
  MakeDemoTls(again / "cert", "pw");
  EXPECT_NE(testsupport::ReadFile(again / "cert/serverroot.pem"), testsupport::ReadFile(demo / "cert/serverroot.pem"));
}

TEST(LoopbackRoot, CurlReachesTheServiceTrustingOnlyTheConstrainedRoot) {
  REQUIRE_PEER(testsupport::HaveProgram("curl"), "curl");
  testsupport::ScopedHome home;
  testsupport::SealhostProcess service;
  ASSERT_TRUE(service.Start()) << service.Error();
  ExpectLoopbackConstraints(service.RootCertPath());
  const std::string port = std::to_string(service.port());
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    CommandResult answer = RunCommand("curl -sS --max-time 20 --resolve localhost:" + port + ":127.0.0.1 --cacert " +
                                          ShellQuote(service.RootCertPath()) + " https://" + std::string(host) + ":" + port +
                                          "/GetVersion",
                                      "", true);
    EXPECT_EQ(answer.exitCode, 0) << answer.output;
    EXPECT_NE(answer.output.find("\"Version\""), std::string::npos) << answer.output;
  }
}

}  // namespace
