// Headless Chromium lists the test user's certificates and signs with the
// one the page picked, by fetch as a page does; the package it receives
// verifies with `openssl cms`. The same page from another origin gets
// nothing listed and nothing signed. The README's example page signs with
// the SM2 certificate, judged by `openssl pkeyutl`, and shows "Failed to
// fetch" for either cause the README names, the log telling them apart.
#include <gtest/gtest.h>

#include <string>

#include "browser_support.h"
#include "sign_client.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

using SignChromium = signtest::StoreUserPageTest;

TEST_F(SignChromium, PageListsPicksAndSignsOtherOriginGetsNothing) {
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
  ASSERT_TRUE(ServePages(pages.path()));

  const std::string allowed = testsupport::ShownText(DumpDom(origins.allowedOrigin + "/sign.html"));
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

  const std::string other = testsupport::ShownText(DumpDom(origins.otherOrigin + "/sign.html"));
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

// The signature value of a GM/T 0010 SignedData: its last OCTET STRING.
std::string Sm2SignatureOf(const std::string& package, const testsupport::TempDir& scratch) {
  WriteFile(scratch / "p7.der", package);
  const std::string parsed = RunCommand("openssl asn1parse -inform DER -in " + ShellQuote(scratch / "p7.der")).output;
  const size_t hexAt = parsed.rfind("[HEX DUMP]:");
  if (hexAt == std::string::npos) return {};
  const std::string hex = parsed.substr(hexAt + 11);
  return testsupport::FromHex(hex.substr(0, hex.find('\n')));
}

TEST_F(SignChromium, TheReadmesExamplePageSignsWithTheSm2Certificate) {
  // The page as the README shows it.
  const std::string pagePath = testsupport::SourceDir() + "/scripts/demo/page.html";
  ASSERT_NE(ReadFile(testsupport::SourceDir() + "/README.md").find("scripts/demo/page.html"), std::string::npos);

  testsupport::TempDir pages;
  WriteFile(pages / "page.html", ReadFile(pagePath));
  ASSERT_TRUE(ServePages(pages.path()));
  const std::string shown =
      testsupport::ShownText(DumpDom(origins.allowedOrigin + "/page.html?service=" + service.BaseUrl()));
  const std::string prefix = "signed by ";
  ASSERT_EQ(shown.rfind(prefix, 0), 0u) << shown << service.LogText();
  const size_t colon = shown.find(": ");
  ASSERT_NE(colon, std::string::npos) << shown;
  EXPECT_NE(shown.substr(0, colon).find("CN=SM2 User"), std::string::npos) << shown;

  // The page's text as typed, its "+" a plus, signed with SM3 and the SM2 key.
  testsupport::TempDir scratch;
  const std::string signature =
      Sm2SignatureOf(signtest::FromBase64(signtest::Standard(shown.substr(colon + 2))), scratch);
  ASSERT_FALSE(signature.empty()) << shown;
  WriteFile(scratch / "sig.der", signature);
  WriteFile(scratch / "text", "1+1=2, \xe7\xad\xbe\xe5\x90\x8d");
  const auto key = RunCommand("openssl x509 -in " + ShellQuote(user.File("sm2.pem")) + " -pubkey -noout > " +
                              ShellQuote(scratch / "pub.pem"));
  ASSERT_EQ(key.exitCode, 0);
  const auto verified =
      RunCommand("openssl pkeyutl -verify -rawin -digest sm3 -pkeyopt distid:1234567812345678 -pubin -inkey " +
                     ShellQuote(scratch / "pub.pem") + " -in " + ShellQuote(scratch / "text") + " -sigfile " +
                     ShellQuote(scratch / "sig.der"),
                 {}, true);
  EXPECT_EQ(verified.exitCode, 0) << verified.output;
}

TEST_F(SignChromium, TheReadmesPageFailsToFetchFromAnOriginNotAllowedOrAServiceNotTrusted) {
  testsupport::TempDir pages;
  WriteFile(pages / "page.html", ReadFile(testsupport::SourceDir() + "/scripts/demo/page.html"));
  ASSERT_TRUE(ServePages(pages.path()));
  const std::string page = "/page.html?service=" + service.BaseUrl();
  const std::string refused = "refused /PelGetCertsListInfo from page origin '";

  // An origin not in [origins]: the service refuses it and says so.
  EXPECT_EQ(testsupport::ShownText(DumpDom(origins.otherOrigin + page)), "failed: Failed to fetch");
  EXPECT_NE(service.LogText().find(refused + origins.otherOrigin + "'"), std::string::npos) << service.LogText();

  // A browser that does not trust the service's root: no request arrives.
  testsupport::TempDir untrustingHome;
  {
    testsupport::ScopedEnvironmentValue otherHome("HOME", untrustingHome.path().c_str());
    EXPECT_EQ(testsupport::ShownText(DumpDom(origins.allowedOrigin + page)), "failed: Failed to fetch");
  }
  EXPECT_EQ(service.LogText().find(refused + origins.allowedOrigin + "'"), std::string::npos) << service.LogText();
  EXPECT_EQ(service.LogText().find("/PelGetCertsListInfo 'Operate End"), std::string::npos) << service.LogText();
}

}  // namespace
