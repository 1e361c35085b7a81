// Headless Chromium against sealhost: a page from an allowed origin reads an
// answer with fetch; a page from another origin cannot, and its requests
// (fetch and a JSONP script) run nothing. Chromium trusts the test root
// through the NSS database of the private home.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "browser_support.h"
#include "sealhost_fixture.h"
#include "test_support.h"

namespace {

TEST(Chromium, OnlyAnAllowedPageOriginReadsAnswersAndRunsOperations) {
  REQUIRE_PEER(testsupport::HaveProgram("chromium"), "chromium");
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
  // No keyhold lies in this program folder: the version tool answers an empty version.
  EXPECT_NE(allowed.find("READ:[{\"Version\":\"\"}]"), std::string::npos) << allowed << service.LogText();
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

namespace {

// A service that allows only the allowed page origin, its log at the
// level a user's has, trusted by Chromium through the private home, and a
// page of the other origin that drives it.
struct ForeignPage {
  static testsupport::SealhostProcess::Options Allowing(const testsupport::PageOrigins& origins) {
    testsupport::SealhostProcess::Options options;
    options.allowedOrigins = {origins.allowedOrigin};
    return options;
  }
  // Starts the service, has Chromium trust it and serves `html(base URL)`
  // as the other origin's page.html.
  ::testing::AssertionResult Start(const std::function<std::string(const std::string&)>& html) {
    if (!service.Start()) return ::testing::AssertionFailure() << service.Error();
    if (!testsupport::TrustRootForChromium(home.path(), service.RootCertPath())) {
      return ::testing::AssertionFailure() << "Chromium does not trust the service";
    }
    testsupport::WriteFile(pages / "page.html", html(service.BaseUrl()));
    server = std::make_unique<testsupport::PageServer>(pages.path(), origins.port);
    if (!testsupport::WaitForPort(origins.port, 15000)) return ::testing::AssertionFailure() << "no page server";
    return ::testing::AssertionSuccess();
  }
  // The page loaded from the other origin, once its scripts are done: its DOM.
  std::string Load() { return testsupport::ChromiumDumpDom(origins.otherOrigin + "/page.html", profile / "other"); }

  testsupport::ScopedHome home;
  const testsupport::PageOrigins origins;
  testsupport::SealhostProcess service{Allowing(origins)};
  testsupport::TempDir pages;
  testsupport::TempDir profile;
  std::unique_ptr<testsupport::PageServer> server;
};

TEST(Chromium, AForeignPageCannotWipeTheLogWithLongPaths) {
  REQUIRE_PEER(testsupport::HaveProgram("chromium"), "chromium");
  ASSERT_TRUE(testsupport::HaveProgram("certutil"));
  // No-cors fetches of paths of 540 kB each. Logged whole, each of the two
  // lines of a request would fill a log file of its own, so 55 such requests
  // would pass round the whole ring of 100 files and take the start line
  // with them; six show the same growth (12 files of 540 kB) while a
  // page in headless Chromium stays quick on a busy machine.
  ForeignPage page;
  ASSERT_TRUE(page.Start([](const std::string& base) {
    return "<html><body><div id=\"done\">pending</div><script>\n"
           "const COUNT = 6; const path = '/' + 'A'.repeat(540000);\n"
           "(async () => { let sent = 0; const begin = performance.now();\n"
           "  for (let i = 0; i < COUNT; ++i) {\n"
           "    try { await fetch('" + base + "' + path + i, {mode: 'no-cors'}); } catch (e) {}\n"
           "    ++sent; }\n"
           "  document.getElementById('done').textContent = 'SENT ' + sent + ' in ' + Math.round(performance.now() - begin) + ' ms'; })();\n"
           "</script></body></html>\n";
  }));
  const std::string dom = page.Load();
  EXPECT_NE(dom.find("SENT 6 in"), std::string::npos) << dom.substr(0, 2000);

  const std::string log = page.service.LogText();
  EXPECT_NE(log.find("'PellaryQDX start...'"), std::string::npos) << log.substr(0, 2000);
  size_t refused = 0;
  for (size_t at = log.find("refused /AAAA"); at != std::string::npos; at = log.find("refused /AAAA", at + 1)) {
    ++refused;
  }
  EXPECT_GE(refused, 3u) << log.substr(0, 3000);  // a fetch may fail on a busy machine
  EXPECT_LT(log.size(), size_t{256} << 10);  // 12 lines of a few KiB each, all in the first file
}

// A foreign page's fetches that need a CORS preflight, with paths of 4000
// bytes: Chromium's preflights are answered at once without an
// access-control line (each fetch fails), and they reach the log only as
// refusals, at the refusal log's rate with their paths cut: sixty of them
// add a few KiB, not a line of the whole path each.
TEST(Chromium, AForeignPagesPreflightsAreAnsweredAndBoundedInTheLog) {
  REQUIRE_PEER(testsupport::HaveProgram("chromium"), "chromium");
  ASSERT_TRUE(testsupport::HaveProgram("certutil"));
  ForeignPage page;
  ASSERT_TRUE(page.Start([](const std::string& base) {
    return "<html><body><div id=\"done\">pending</div><script>\n"
           "const COUNT = 60; const path = '/' + 'P'.repeat(4000);\n"
           "(async () => { let failed = 0;\n"
           "  for (let i = 0; i < COUNT; ++i) {\n"
           "    try { await fetch('" + base + "' + path + i, {method: 'POST',"
           " headers: {'Content-Type': 'application/json'}, body: '{}'}); } catch (e) { ++failed; } }\n"
           "  document.getElementById('done').textContent = 'FAILED ' + failed; })();\n"
           "</script></body></html>\n";
  }));
  const size_t before = page.service.LogText().size();
  const std::string dom = page.Load();
  EXPECT_NE(dom.find("FAILED 60"), std::string::npos) << dom.substr(0, 2000);

  const std::string log = page.service.LogText();
  EXPECT_NE(log.find("'PellaryQDX start...'"), std::string::npos) << log.substr(0, 2000);
  EXPECT_NE(log.find("refused the preflight of /PPPP"), std::string::npos) << log.substr(0, 3000);
  EXPECT_EQ(log.find(std::string(300, 'P')), std::string::npos);
  EXPECT_LT(log.size() - before, size_t{16} << 10) << log.substr(before, 3000);
}

}  // namespace
