// Headless Chromium seals a text for the certificate its page picked from
// the list and opens the envelope again, by fetch as a page does; the
// envelope it received opens with `openssl cms -decrypt`. A page that names
// its recipient by DefaultDN gets an envelope the recipient's key opens.
#include <gtest/gtest.h>

#include <string>

#include "browser_support.h"
#include "sign_client.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

using EnvelopeChromium = signtest::StoreUserPageTest;

TEST_F(EnvelopeChromium, PageSealsForThePickedCertificateAndOpensIt) {
  testsupport::TempDir pages;
  const std::string base = service.BaseUrl();
  // "信封 by page" in UTF-8 on the wire.
  WriteFile(pages / "seal.html",
            "<html><head><meta charset=\"utf-8\"></head><body><div id=\"out\">pending</div><script>\n"
            "const text = '\\u4fe1\\u5c01 by page';\n"
            + testsupport::PagePostScript(base) +
            "const aes = '2.16.840.1.101.3.4.1.42';\n"
            "post('/PelGetCertsListInfo', {CertStore: 'MY'}).then(list => {\n"
            "  const index = list.findIndex(c => untwice(c.certDN).startsWith('CN=Exchange User,'));\n"
            "  if (index < 0) throw new Error('not listed');\n"
            "  return post('/PelEncryptedEnvelop', {PlainText: text, CertIndex: String(index), SymmetryArithmetic: aes});\n"
            "}).then(sealed => post('/PelDecryptEnvelop', {envelopedMsg: sealed[0].envelopedMsg}).then(opened =>\n"
            "  post('/PelEncryptedEnvelopDefaultDN', {PlainText: text, CertStore: 'AddressBook', defultDN: 'Peer',"
            " SymmetryArithmetic: aes}).then(forPeer =>\n"
            "  show('OPENED:' + (untwice(opened[0].PlainText) === text) + ':' + untwice(opened[0].EncryptcertDN) + ':'"
            " + forPeer[0].errorCode + ':' + sealed[0].envelopedMsg + ':' + forPeer[0].envelopedMsg))))\n"
            ".catch(e => show('FAILED:' + e));\n"
            "</script></body></html>\n");
  ASSERT_TRUE(ServePages(pages.path()));

  const std::string shown = testsupport::ShownText(DumpDom(origins.allowedOrigin + "/seal.html"));
  const std::string prefix = "OPENED:true:CN=Exchange User, O=Corvane Test, C=CN:0:";
  ASSERT_EQ(shown.rfind(prefix, 0), 0u) << shown << service.LogText();
  const std::string rest = shown.substr(prefix.size());
  const size_t colon = rest.find(':');
  ASSERT_NE(colon, std::string::npos) << shown;
  const std::string text = "\xe4\xbf\xa1\xe5\xb0\x81 by page";
  testsupport::TempDir scratch;
  struct Sealed {
    std::string envelope;
    const char* who;
  } sealed[] = {{rest.substr(0, colon), "exchange"}, {rest.substr(colon + 1), "peer"}};
  for (const Sealed& s : sealed) {
    WriteFile(scratch / "env.der", signtest::FromBase64(signtest::Standard(s.envelope)));
    const auto opened = RunCommand("openssl cms -decrypt -binary -inform DER -in " + ShellQuote(scratch / "env.der") +
                                       " -recip " + ShellQuote(user.File(std::string(s.who) + ".pem")) + " -inkey " +
                                       ShellQuote(user.File(std::string(s.who) + ".key")) + " -out " +
                                       ShellQuote(scratch / "plain"),
                                   {}, true);
    EXPECT_EQ(opened.exitCode, 0) << s.who << opened.output;
    EXPECT_EQ(ReadFile(scratch / "plain"), text) << s.who;
  }
}

}  // namespace
