// Headless Chromium runs an enrollment start as a page does, by fetch: it
// lists the CSPs, picks one, makes a container with its request for a
// subject with Chinese characters and signs a text with the new key. openssl
// verifies the request and, with the request's key, the signature.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "browser_support.h"
#include "test_support.h"

namespace {

using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

// A sealhost with keyhold in its program folder.
class EnrollChromium : public testsupport::ChromiumPageTest {
 protected:
  void BeforeServiceStarts() override {
    const std::string x86 = service.programFolder() + "/x86";
    ASSERT_EQ(mkdir(x86.c_str(), 0700), 0);
    ASSERT_EQ(symlink((testsupport::BinDir() + "/x86/keyhold.so").c_str(), (x86 + "/keyhold.so").c_str()), 0);
  }
};

TEST_F(EnrollChromium, PageListsPicksGeneratesAndSigns) {
  testsupport::TempDir pages;
  const std::string base = service.BaseUrl();
  WriteFile(pages / "enroll.html",
            "<html><head><meta charset=\"utf-8\"></head><body><div id=\"out\">pending</div><script>\n"
            + testsupport::PagePostScript(base) +
            "post('/PelGetRsaCspListProvider', {}).then(list => {\n"
            "  const csp = list.map(p => p.Provider).find(n => n.includes('AES'));\n"
            "  if (!csp) throw new Error('no CSP: ' + JSON.stringify(list));\n"
            "  return post('/PelRsaCspGenContainerP10', {CspName: csp, bSign: 'true', KeySize: '1024',"
            " DN: 'CN=\\u674e\\u56db, O=Example', DigestOID: 'sha256', PubKeyAlgOID: '', SignAlgOID: 'sha256',"
            " bExport: 'false', bProtect: 'false'}).then(g => {\n"
            "    if (g[0].errorCode !== '0') throw new Error('generation: ' + g[0].errorCode);\n"
            "    return post('/PelRsaCspSignData', {CspName: csp, Container: g[0].Container,"
            " PlantText: 'page text', DigestOID: 'sha256'}).then(s => show('OK:' + s[0].errorCode + ':'"
            " + g[0].P10 + ':' + s[0].Data));\n"
            "  });\n"
            "}).catch(e => show('FAILED:' + e));\n"
            "</script></body></html>\n");
  ASSERT_TRUE(ServePages(pages.path()));

  const std::string shown = testsupport::ShownText(DumpDom(origins.allowedOrigin + "/enroll.html"));
  ASSERT_EQ(shown.rfind("OK:0:", 0), 0u) << shown << service.LogText();
  const size_t split = shown.find(':', 5);
  ASSERT_NE(split, std::string::npos);
  testsupport::TempDir scratch;
  WriteFile(scratch / "req.b64", shown.substr(5, split - 5));
  WriteFile(scratch / "sig.b64", shown.substr(split + 1));
  WriteFile(scratch / "text", "page text");
  const std::string q = ShellQuote(scratch.path());
  const auto request = RunCommand("cd " + q + " && openssl base64 -d -A -in req.b64 -out req.der && "
                                  "openssl req -inform DER -in req.der -verify -noout -subject -nameopt utf8 && "
                                  "openssl req -inform DER -in req.der -pubkey -noout -out pub.pem 2>&1",
                                  {}, true);
  ASSERT_EQ(request.exitCode, 0) << request.output;
  EXPECT_NE(request.output.find("CN=李四"), std::string::npos) << request.output;
  const auto verified = RunCommand("cd " + q + " && openssl base64 -d -A -in sig.b64 -out sig.bin && "
                                   "openssl dgst -sha256 -verify pub.pem -signature sig.bin text",
                                   {}, true);
  EXPECT_EQ(verified.exitCode, 0) << verified.output;
}

}  // namespace
