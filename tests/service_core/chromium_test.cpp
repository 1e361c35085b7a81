// Headless Chromium against sealhost: a page from an allowed origin reads an
// answer with fetch; a page from another origin cannot, and its requests
// (fetch and a JSONP script) run nothing. Chromium trusts the test root
// through the NSS database of the private home.
#include <gtest/gtest.h>

#include <string>

#include "browser_support.h"
#include "sealhost_fixture.h"
#include "test_support.h"

namespace {

TEST(Chromium, OnlyAnAllowedPageOriginReadsAnswersAndRunsOperations) {
  if (!testsupport::HaveProgram("chromium")) GTEST_SKIP() << "chromium is not installed";
  ASSERT_TRUE(testsupport::HaveProgram("certutil"));
  testsupport::ScopedHome home;
  const testsupport::PageOrigins origins;
  testsupport::SealhostProcess service(origins.ServiceOptions());
  ASSERT_TRUE(service.Start()) << service.Error();

  ASSERT_TRUE(testsupport::TrustRootForChromium(home.path(), service.RootCertPath()));

  testsupport::TempDir pages;
  const std::string base = service.BaseUrl();
  // The page asks one thing at a time (the service serves connections in
  // turn): a fetch, then a JSONP script.
  testsupport::WriteFile(pages / "page.html",
                         "<html><body><div id=\"fetch\">pending</div><div id=\"jsonp\">pending</div><script>\n"
                         "function show(id, text) { document.getElementById(id).textContent = text; }\n"
                         "function got(answer) { show('jsonp', 'JSONP:' + answer[0].Version); }\n"
                         "fetch('" + base + "/PelGetEVersion?x=1').then(r => r.text())"
                         ".then(t => show('fetch', 'READ:' + t)).catch(e => show('fetch', 'FAILED:' + e))"
                         ".finally(() => { const s = document.createElement('script');"
                         " s.onerror = () => show('jsonp', 'JSONP-FAILED');"
                         " s.src = '" + base + "/GetVersion?callback=got'; document.body.appendChild(s); });\n"
                         "</script></body></html>\n");
  testsupport::PageServer pageServer(pages.path(), origins.port);
  ASSERT_TRUE(testsupport::WaitForPort(origins.port, 60000));

  testsupport::TempDir profile;
  std::string allowed = testsupport::ChromiumDumpDom(origins.allowedOrigin + "/page.html", profile / "allowed");
  EXPECT_NE(allowed.find("READ:[{\"errorCode\":\"-20999\"}]"), std::string::npos) << allowed << service.LogText();
  EXPECT_NE(allowed.find("JSONP:sealhost  2.0.3.0"), std::string::npos) << allowed;
  EXPECT_EQ(service.LogText().find("refused"), std::string::npos) << service.LogText();

  // The same page from another origin (localhost is not on the list).
  std::string other = testsupport::ChromiumDumpDom(origins.otherOrigin + "/page.html", profile / "other");
  EXPECT_NE(other.find("FAILED:TypeError"), std::string::npos) << other;
  std::string log = service.LogText();
  const std::string otherOrigin = "page origin '" + origins.otherOrigin + "'";
  EXPECT_NE(log.find("refused /PelGetEVersion from " + otherOrigin), std::string::npos) << log;
  EXPECT_NE(log.find("refused /GetVersion from " + otherOrigin), std::string::npos) << log;
}

}  // namespace
