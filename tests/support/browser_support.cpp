#include "browser_support.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

namespace testsupport {

PageOrigins::PageOrigins()
    : port(FreeLoopbackPort()),
      allowedOrigin("http://127.0.0.1:" + std::to_string(port)),
      otherOrigin("http://localhost:" + std::to_string(port)) {}

SealhostProcess::Options PageOrigins::ServiceOptions() const {
  SealhostProcess::Options options;
  options.allowedOrigins = {allowedOrigin};
  options.debugLog = true;
  return options;
}

PageServer::PageServer(const std::string& folder, int port) {
  pid_ = fork();
  if (pid_ == 0) {
    std::string portText = std::to_string(port);
    execlp("python3", "python3", "-m", "http.server", portText.c_str(), "--bind", "127.0.0.1", "--directory",
           folder.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
}

PageServer::~PageServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

bool TrustRootForChromium(const std::string& home, const std::string& rootPem) {
  const std::string nss = home + "/.pki/nssdb";
  return RunCommand("mkdir -p " + ShellQuote(nss) + " && certutil -N -d sql:" + ShellQuote(nss) +
                        " --empty-password && certutil -A -d sql:" + ShellQuote(nss) +
                        " -n 'sealhost test root' -t C,, -i " + ShellQuote(rootPem),
                    {}, true)
             .exitCode == 0;
}

std::string ChromiumDumpDom(const std::string& url, const std::string& profile) {
  return RunCommand("timeout 90 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
                    "--disable-background-networking --disable-component-update --disable-sync "
                    "--user-data-dir=" + ShellQuote(profile) + " --virtual-time-budget=30000 --dump-dom " +
                    ShellQuote(url) + " 2>/dev/null")
      .output;
}

std::string ShownText(const std::string& dom) {
  const std::string open = "<div id=\"out\">";
  const size_t at = dom.find(open);
  if (at == std::string::npos) return "";
  const size_t end = dom.find("</div>", at);
  if (end == std::string::npos) return "";
  return dom.substr(at + open.size(), end - at - open.size());
}

std::string PagePostScript(const std::string& base) {
  return "const twice = (v) => encodeURIComponent(encodeURIComponent(v));\n"
         "const untwice = (v) => decodeURIComponent(decodeURIComponent(v));\n"
         "const show = (t) => { document.getElementById('out').textContent = t; };\n"
         "const post = (path, form) => fetch('" + base + "' + path, {method: 'POST',"
         " headers: {'Content-Type': 'application/x-www-form-urlencoded'},"
         " body: Object.entries(form).map(([k, v]) => k + '=' + twice(v)).join('&')}).then(r => r.json());\n";
}

void ChromiumPageTest::SetUp() {
  REQUIRE_PEER(HaveProgram("chromium"), "chromium");
  ASSERT_TRUE(HaveProgram("certutil"));
  BeforeServiceStarts();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(service.Start()) << service.Error();
  ASSERT_TRUE(TrustRootForChromium(home.path(), service.RootCertPath()));
}

bool ChromiumPageTest::ServePages(const std::string& folder) {
  pageServer_ = std::make_unique<PageServer>(folder, origins.port);
  return WaitForPort(origins.port, 60000);
}

std::string ChromiumPageTest::DumpDom(const std::string& url) {
  return ChromiumDumpDom(url, profiles_ / std::to_string(++profileCount_));
}

}  // namespace testsupport
