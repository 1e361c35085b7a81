// Headless Chromium runs a page's file flow by fetch, as a page does: it
// lists the test user's certificates, picks one, signs a local file with
// "/PelBigFileDetachedSign", seals a form with a value and that file, opens
// the sealed form again and moves the file out of the cache folder. The
// file's package verifies with `openssl cms -verify -binary -content`, the
// moved file equals the original byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "browser_support.h"
#include "sign_client.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

// "%02d%031d" and the data, as a page builds a form record.
std::string RecordJs() {
  return "const record = (type, data) => { const n = new TextEncoder().encode(data).length;"
         " return String(type).padStart(2, '0') + String(n).padStart(31, '0') + data; };\n";
}

using SignChromiumFiles = signtest::StoreUserPageTest;

TEST_F(SignChromiumFiles, PageSignsAFileSealsAFormOpensItAndTakesTheFile) {
  testsupport::PageFilesDir files;
  std::string content(200000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + i / 7);
  WriteFile(files / "contract.bin", content);
  const std::string source = files / "contract.bin";
  const std::string target = files / "taken.bin";

  testsupport::TempDir pages;
  const std::string base = service.BaseUrl();
  WriteFile(pages / "files.html",
            "<html><head><meta charset=\"utf-8\"></head><body><div id=\"out\">pending</div><script>\n"
            + testsupport::PagePostScript(base) +
            RecordJs() +
            "const file = '" + source + "';\n"
            "(async () => {\n"
            "  await post('/PelSetCertsListInfoCache', {IsStore: 'true'});\n"
            "  const list = await post('/PelGetCertsListInfo', {CertStore: 'MY'});\n"
            "  const index = String(list.findIndex(c => untwice(c.certDN).startsWith('CN=Sign User,')));\n"
            "  const signed = (await post('/PelBigFileDetachedSign', {FilePathName: file, CertIndex: index,"
            " DigestArithmetic: '2.16.840.1.101.3.4.2.1'}))[0];\n"
            "  const sealed = (await post('/PelFormFileSign', {PortGrade: '2', CertIndex: index, DigestArithmetic: 'SHA256',"
            " PlainText: record(1, '\\u5408\\u540c no. 7') + record(2, file)}))[0];\n"
            "  const opened = (await post('/PelFormFileVerify', {PortGrade: '2', signedMsg: sealed.signedData}))[0];\n"
            "  const values = JSON.parse(untwice(opened.FormTotal)).map(v => untwice(v.FormValue));\n"
            "  const names = JSON.parse(untwice(opened.FileNameTotal)).map(v => untwice(v.FileNameValue));\n"
            "  const taken = (await post('/PelFormFileGetFile', {FileName: names[0], FilePathName: '" + target + "'}))[0];\n"
            "  show(['DONE', signed.errorCode, sealed.errorCode, opened.errorCode, values.join('|'), names.join('|'),"
            " taken.errorCode, signed.signedData].join(':'));\n"
            "})().catch(e => show('FAILED:' + e));\n"
            "</script></body></html>\n");
  ASSERT_TRUE(ServePages(pages.path()));

  const std::string shown = testsupport::ShownText(DumpDom(origins.allowedOrigin + "/files.html"));
  const std::string prefix = "DONE:0:0:0:\xe5\x90\x88\xe5\x90\x8c no. 7:contract.bin:0:";
  ASSERT_EQ(shown.rfind(prefix, 0), 0u) << shown << service.LogText();
  EXPECT_EQ(ReadFile(target), content);
  testsupport::TempDir scratch;
  WriteFile(scratch / "p7.der", signtest::FromBase64(signtest::Standard(shown.substr(prefix.size()))));
  WriteFile(scratch / "chain.pem", ReadFile(user.File("root.pem")) + ReadFile(user.File("sub.pem")));
  const auto verified = RunCommand("openssl cms -verify -binary -inform DER -in " + ShellQuote(scratch / "p7.der") + " -content " +
                                       ShellQuote(source) + " -CAfile " + ShellQuote(scratch / "chain.pem") + " -purpose any -out /dev/null",
                                   {}, true);
  EXPECT_EQ(verified.exitCode, 0) << verified.output;
}

}  // namespace
