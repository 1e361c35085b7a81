// Headless Chromium calls "/PelHashAndBase64Encode" as pages do: a page from
// an allowed origin reads the digest with fetch (POST form) and with JSONP; the
// same page from another origin reads no digest, and the service's log shows
// that both of its requests were refused before any operation ran.
#include <gtest/gtest.h>

#include <string>

#include "browser_support.h"
#include "sealhost_fixture.h"
#include "test_support.h"

namespace {

using testsupport::RunCommand;
using testsupport::ShellQuote;

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

using SignChromium = testsupport::ChromiumPageTest;

TEST_F(SignChromium, AllowedPageReadsDigestsByFetchAndJsonpOtherPageGetsNone) {
  // The text the page digests: "签名 a+b=c&d" (UTF-8 on the wire).
  const std::string text = "\xe7\xad\xbe\xe5\x90\x8d a+b=c&d";
  testsupport::TempDir scratch;
  testsupport::WriteFile(scratch / "text", text);
  auto expected = [&](const std::string& digest) {
    return RunCommand("openssl dgst -" + digest + " -binary " + ShellQuote(scratch / "text") +
                      " | openssl base64 -A | tr '+/' '-_'")
        .output;
  };
  const std::string sm3 = expected("sm3");
  const std::string sha256 = expected("sha256");
  ASSERT_FALSE(sm3.empty());
  ASSERT_FALSE(sha256.empty());

  testsupport::TempDir pages;
  const std::string url = service.BaseUrl() + "/PelHashAndBase64Encode";
  // One request at a time (the service serves connections in turn): a fetch
  // POST, then a JSONP script.
  testsupport::WriteFile(
      pages / "page.html",
      "<html><head><meta charset=\"utf-8\"></head><body><div id=\"fetch\">pending</div>"
      "<div id=\"jsonp\">pending</div><script>\n"
      "const text = '\\u7b7e\\u540d a+b=c&d';\n"
      "const twice = (v) => encodeURIComponent(encodeURIComponent(v));\n"
      "function show(id, t) { document.getElementById(id).textContent = t; }\n"
      "function got(answer) { show('jsonp', 'JSONP:' + answer[0].errorCode + ':' + answer[0].TextData); }\n"
      "fetch('" + url + "', {method: 'POST', headers: {'Content-Type': 'application/x-www-form-urlencoded'},"
      " body: 'PlainText=' + twice(text) + '&DigestArithmetic=SM3'})"
      ".then(r => r.json()).then(a => show('fetch', 'FETCH:' + a[0].errorCode + ':' + a[0].TextData))"
      ".catch(e => show('fetch', 'FAILED:' + e))"
      ".finally(() => { const s = document.createElement('script');"
      " s.onerror = () => show('jsonp', 'JSONP-FAILED');"
      " s.src = '" + url + "?DigestArithmetic=2.16.840.1.101.3.4.2.1&PlainText=' + twice(text) + '&callback=got';"
      " document.body.appendChild(s); });\n"
      "</script></body></html>\n");
  ASSERT_TRUE(ServePages(pages.path()));

  std::string allowed = DumpDom(origins.allowedOrigin + "/page.html");
  EXPECT_NE(allowed.find("FETCH:0:" + sm3), std::string::npos) << allowed << service.LogText();
  EXPECT_NE(allowed.find("JSONP:0:" + sha256), std::string::npos) << allowed;
  EXPECT_EQ(service.LogText().find("refused"), std::string::npos) << service.LogText();

  // The same page from another origin (localhost is not on the list).
  std::string other = DumpDom(origins.otherOrigin + "/page.html");
  EXPECT_NE(other.find("FAILED:TypeError"), std::string::npos) << other;
  EXPECT_NE(other.find("JSONP:-20999:undefined"), std::string::npos) << other;
  EXPECT_EQ(other.find(sm3), std::string::npos) << other;
  EXPECT_EQ(other.find(sha256), std::string::npos) << other;
  const std::string refused =
      "refused /PelHashAndBase64Encode from page origin '" + origins.otherOrigin + "'";
  EXPECT_EQ(Count(service.LogText(), refused), 2u) << service.LogText();
}

}  // namespace
