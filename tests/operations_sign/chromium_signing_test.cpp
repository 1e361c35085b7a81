// Headless Chromium lists the test user's certificates and signs with the
// one the page picked, by fetch as a page does; the package it receives
// verifies with `openssl cms`. The same page from another origin gets
// nothing listed and nothing signed.
#include <gtest/gtest.h>

#include <string>

#include "browser_support.h"
#include "sign_client.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

TEST(SignChromium, PageListsPicksAndSignsOtherOriginGetsNothing) {
  REQUIRE_PEER(testsupport::HaveProgram("chromium"), "chromium");
  ASSERT_TRUE(testsupport::HaveProgram("certutil"));
  testsupport::ScopedHome home;
  signtest::StoreUser user;
  ASSERT_TRUE(user.Install()) << user.error;
  const testsupport::PageOrigins origins;
  testsupport::SealhostProcess service(origins.ServiceOptions());
  ASSERT_TRUE(service.Start()) << service.Error();
  ASSERT_TRUE(testsupport::TrustRootForChromium(home.path(), service.RootCertPath()));

  testsupport::TempDir pages;
  const std::string base = service.BaseUrl();
  // "签名 by page" in UTF-8 on the wire.
  WriteFile(pages / "sign.html",
            "<html><head><meta charset=\"utf-8\"></head><body><div id=\"out\">pending</div><script>\n"
            "const text = '\\u7b7e\\u540d by page';\n"
            + testsupport::PagePostScript(base) +
            "post('/PelGetCertsListInfo', {CertStore: 'MY'}).then(list => {\n"
            "  const dns = list.map(c => decodeURIComponent(decodeURIComponent(c.certDN)));\n"
            "  const index = dns.findIndex(dn => dn.startsWith('CN=Sign User,'));\n"
            "  if (index < 0) throw new Error('not listed: ' + dns.join(';'));\n"
            "  return post('/PelDetachedSign', {PortGrade: '2', PlainText: text, CertIndex: String(index),"
            " DigestArithmetic: 'SHA256'}).then(a => show('SIGNED:' + list.length + ':' + index + ':' + a[0].errorCode + ':'"
            " + a[0].signedData));\n"
            "}).catch(e => show('FAILED:' + e));\n"
            "</script></body></html>\n");
  testsupport::PageServer pageServer(pages.path(), origins.port);
  ASSERT_TRUE(testsupport::WaitForPort(origins.port, 60000));

  testsupport::TempDir profile;
  const std::string allowed = testsupport::ShownText(testsupport::ChromiumDumpDom(origins.allowedOrigin + "/sign.html", profile / "allowed"));
  const std::string prefix = "SIGNED:5:0:0:";
  ASSERT_EQ(allowed.rfind(prefix, 0), 0u) << allowed << service.LogText();
  testsupport::TempDir scratch;
  WriteFile(scratch / "p7.der", signtest::FromBase64(signtest::Standard(allowed.substr(prefix.size()))));
  WriteFile(scratch / "text", "\xe7\xad\xbe\xe5\x90\x8d by page");
  WriteFile(scratch / "chain.pem", ReadFile(user.File("root.pem")) + ReadFile(user.File("sub.pem")));
  const auto verified = RunCommand("openssl cms -verify -binary -inform DER -in " + ShellQuote(scratch / "p7.der") +
                                       " -content " + ShellQuote(scratch / "text") + " -CAfile " +
                                       ShellQuote(scratch / "chain.pem") + " -purpose any -out /dev/null",
                                   {}, true);
  EXPECT_EQ(verified.exitCode, 0) << verified.output;

  const std::string other = testsupport::ShownText(testsupport::ChromiumDumpDom(origins.otherOrigin + "/sign.html", profile / "other"));
  EXPECT_EQ(other.rfind("FAILED:TypeError", 0), 0u) << other;
  const std::string log = service.LogText();
  EXPECT_NE(log.find("refused /PelGetCertsListInfo from page origin '" + origins.otherOrigin + "'"), std::string::npos)
      << log;
  // Only the allowed page's one signing ran.
  size_t signings = 0;
  for (size_t at = log.find("/PelDetachedSign 'Operate End"); at != std::string::npos;
       at = log.find("/PelDetachedSign 'Operate End", at + 1)) {
    ++signings;
  }
  EXPECT_EQ(signings, 1u) << log;
}

}  // namespace
