// Headless Chromium for tests: a python3 http.server that serves test pages
// from a folder on 127.0.0.1, a private NSS database that trusts a test root,
// and a page loaded in headless Chromium with its DOM read back after the
// page's scripts have run; ChromiumPageTest puts them together as a test
// fixture.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sealhost_fixture.h"
#include "test_support.h"

namespace testsupport {

// The two origins of test pages served on a free port: pages from
// `allowedOrigin` (http://127.0.0.1:<port>) are let in by a sealhost started
// with ServiceOptions(); the same pages from `otherOrigin`
// (http://localhost:<port>) are not.
struct PageOrigins {
  PageOrigins();
  // Allows `allowedOrigin`, with a debug log (a failure then shows each
  // connection's course).
  SealhostProcess::Options ServiceOptions() const;

  int port;
  std::string allowedOrigin;
  std::string otherOrigin;
};

// python3 -m http.server serving `folder` on 127.0.0.1:`port` until the
// object ends.
class PageServer {
 public:
  PageServer(const std::string& folder, int port);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

 private:
  pid_t pid_ = -1;
};

// Creates $HOME/.pki/nssdb (the `home` of a ScopedHome) trusting the root
// certificate in `rootPem` for TLS servers. True on success.
bool TrustRootForChromium(const std::string& home, const std::string& rootPem);

// Loads `url` in headless Chromium with the profile folder `profile` and
// returns the page's DOM once its scripts are done (virtual time of 30 s).
std::string ChromiumDumpDom(const std::string& url, const std::string& profile);

// The text between "<div id=\"out\">" and the next "</div>" of a dumped DOM;
// empty when the page has no such element.
std::string ShownText(const std::string& dom);

// The script lines a test page starts with: twice/untwice (a value encoded or
// decoded twice, as pages send and read them), show (text into the "out"
// element) and post(path, form), which POSTs the form to the service at
// `base` with each value encoded twice and resolves to the JSON answer.
std::string PagePostScript(const std::string& base);

// A test whose pages drive sealhost from headless Chromium. SetUp needs
// chromium (a missing one skips the test, or fails it under CI) and certutil,
// runs BeforeServiceStarts, starts `service` (which lets
// `origins.allowedOrigin` in) and trusts its root in Chromium's NSS database
// under `home`.
class ChromiumPageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Readies the home or the program folder before sealhost starts (e.g. a
  // user's certificate stores); a fatal failure in it stops SetUp.
  virtual void BeforeServiceStarts() {}

  // Serves `folder` on `origins.port` until the test ends; true once the
  // port answers.
  bool ServePages(const std::string& folder);
  // ChromiumDumpDom of `url` with a profile folder of its own.
  std::string DumpDom(const std::string& url);

  ScopedHome home;
  const PageOrigins origins;
  SealhostProcess service{origins.ServiceOptions()};

 private:
  TempDir profiles_;
  int profileCount_ = 0;
  std::unique_ptr<PageServer> pageServer_;
};

}  // namespace testsupport
