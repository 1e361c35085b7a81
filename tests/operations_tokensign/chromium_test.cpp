// Headless Chromium lists the soft token's certificates, picks one by its
// name and signs with it by fetch as a page does; the package it receives
// carries a signature that `openssl pkeyutl` accepts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "browser_support.h"
#include "token_client.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

TEST(TokenSignChromium, PageListsPicksAndSignsOnTheToken) {
  REQUIRE_PEER(testsupport::HaveProgram("chromium"), "chromium");
  ASSERT_TRUE(testsupport::HaveProgram("certutil"));
  testsupport::ScopedHome home;
  std::string error;
  const std::string pki = tokentest::TokenPki(&error);
  ASSERT_FALSE(pki.empty()) << error;
  testsupport::TempDir state;
  setenv("SOFTSKF_STATE_DIR", (state / "state").c_str(), 1);
  ASSERT_TRUE(tokentest::CopyProvisionedToken(pki, state / "state", error)) << error;
  const testsupport::PageOrigins origins;
  const std::string library = testsupport::BinDir() + "/softskf.so";
  testsupport::SealhostProcess::Options options = origins.ServiceOptions();
  options.registeredLibraries = {library};
  testsupport::SealhostProcess service(options);
  ASSERT_TRUE(service.Start()) << service.Error();
  ASSERT_TRUE(testsupport::TrustRootForChromium(home.path(), service.RootCertPath()));

  testsupport::TempDir pages;
  const std::string base = service.BaseUrl();
  WriteFile(pages / "sign.html",
            "<html><head><meta charset=\"utf-8\"></head><body><div id=\"out\">pending</div><script>\n"
            "const lib = '" + library + "';\n"
            + testsupport::PagePostScript(base) +
            "post('/PelSkfGetCertsListInfo', {DllFilePath: lib}).then(list => {\n"
            "  const dns = list.map(c => decodeURIComponent(decodeURIComponent(c.certDN)));\n"
            "  const index = dns.findIndex(dn => dn.startsWith('CN=Second User,'));\n"
            "  if (index < 0) throw new Error('not listed: ' + dns.join(';'));\n"
            "  return post('/PelSkfAttachedSign', {PlainText: 'signed in the page', UsbKeyPin: '" + tokentest::kUserPin +
            "', CertIndex: String(index)}).then(a => show('SIGNED:' + list.length + ':' + index + ':' + a[0].errorCode"
            " + ':' + a[0].signedData));\n"
            "}).catch(e => show('FAILED:' + e));\n"
            "</script></body></html>\n");
  testsupport::PageServer pageServer(pages.path(), origins.port);
  ASSERT_TRUE(testsupport::WaitForPort(origins.port, 60000));

  testsupport::TempDir profile;
  const std::string shown = testsupport::ShownText(testsupport::ChromiumDumpDom(origins.allowedOrigin + "/sign.html", profile / "p"));
  unsetenv("SOFTSKF_STATE_DIR");
  const std::string prefix = "SIGNED:4:2:0:";
  ASSERT_EQ(shown.rfind(prefix, 0), 0u) << shown << service.LogText();
  const std::string package = signtest::FromBase64(signtest::Standard(shown.substr(prefix.size())));
  EXPECT_NE(package.find("signed in the page"), std::string::npos);
  const std::vector<tokentest::Tlv> signedData = tokentest::Children(tokentest::Children(package).at(1).content);
  testsupport::TempDir scratch;
  WriteFile(scratch / "sig.der", tokentest::Children(signedData.back().content).back().content);
  WriteFile(scratch / "text", "signed in the page");
  ASSERT_EQ(RunCommand("openssl x509 -in " + ShellQuote(pki + "/second.pem") + " -pubkey -noout > " +
                       ShellQuote(scratch / "pub.pem")).exitCode, 0);
  const auto verified = RunCommand("openssl pkeyutl -verify -rawin -digest sm3 -pkeyopt distid:1234567812345678 "
                                   "-pubin -inkey " + ShellQuote(scratch / "pub.pem") + " -in " +
                                       ShellQuote(scratch / "text") + " -sigfile " + ShellQuote(scratch / "sig.der"),
                                   {}, true);
  EXPECT_EQ(verified.exitCode, 0) << verified.output;
}

}  // namespace
