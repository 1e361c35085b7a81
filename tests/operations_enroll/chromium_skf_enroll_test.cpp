// Headless Chromium runs a token enrollment start as a page does, by fetch:
// it lists the SKF providers and devices, picks the soft token, makes a
// container with its request behind the PIN, signs a text with the new key
// and reads the PIN counters. openssl verifies the request and, with the
// request's key, the signature.
#include <gtest/gtest.h>

#include <string>

#include "browser_support.h"
#include "enroll_service_fixture.h"

namespace enrolltest {
namespace {

using testsupport::WriteFile;

class SkfChromium : public EnrollService {
 protected:
  void SetUp() override {
    options_ = origins_.ServiceOptions();
    EnrollService::SetUp();
  }
  testsupport::PageOrigins origins_;
};

TEST_F(SkfChromium, PageListsPicksGeneratesAndSignsOnTheToken) {
  REQUIRE_PEER(testsupport::HaveProgram("chromium"), "chromium");
  REQUIRE_PEER(testsupport::HaveProgram("certutil"), "certutil");
  ASSERT_TRUE(testsupport::TrustRootForChromium(home_.path(), service_->RootCertPath()));
  testsupport::TempDir pages;
  WriteFile(pages / "token.html",
            "<html><head><meta charset=\"utf-8\"></head><body><div id=\"out\">pending</div><script>\n"
            + testsupport::PagePostScript(service_->BaseUrl()) +
            "const name = (v) => decodeURIComponent(decodeURIComponent(v));\n"
            "(async () => {\n"
            "  const providers = await post('/PelSm2SkfGetProviderList', {});\n"
            "  const provider = name(providers[0].Provider);\n"
            "  const devices = await post('/PelSm2SkfGetDeviceList', {Provider: provider});\n"
            "  const info = await post('/PelSm2SkfGetDeviceInfo', {Provider: provider, Device: name(devices[0].Device)});\n"
            "  const token = {SkfDeviceType: '1', Provider: provider, DevSN2Name: info[0].SN, bDevSN: 'true',"
            " PIN: '" + kUserPin + "'};\n"
            "  const g = await post('/PelSm2SkfGenContainerP10', {...token, DN: 'CN=\\u674e\\u56db, O=Example',"
            " ID: '', bID: 'true'});\n"
            "  if (g[0].errorCode !== '0') throw new Error('generation: ' + g[0].errorCode);\n"
            "  const s = await post('/PelSm2SkfSignData', {...token, Container: g[0].Container,"
            " PlantText: '\\u9875\\u9762 text', ID: '', bID: 'true'});\n"
            "  const pin = await post('/PelSm2SkfGetPinInfo', token);\n"
            "  show('OK:' + s[0].errorCode + ':' + pin[0].NowSurplusNum + ':' + g[0].P10 + ':' + s[0].Data);\n"
            "})().catch(e => show('FAILED:' + e));\n"
            "</script></body></html>\n");
  testsupport::PageServer pageServer(pages.path(), origins_.port);
  ASSERT_TRUE(testsupport::WaitForPort(origins_.port, 60000));

  testsupport::TempDir profile;
  const std::string shown =
      testsupport::ShownText(testsupport::ChromiumDumpDom(origins_.allowedOrigin + "/token.html", profile / "p"));
  ASSERT_EQ(shown.rfind("OK:0:5:", 0), 0u) << shown << service_->LogText();
  const size_t split = shown.find(':', 7);
  ASSERT_NE(split, std::string::npos);
  WriteFile(F("req.der"), FromBase64(shown.substr(7, split - 7)));
  const std::string request = Shell("openssl req -inform DER -in " + Q("req.der") + " -verify -vfyopt " + kDistId +
                                    " -noout -subject -nameopt utf8");
  EXPECT_NE(request.find("CN=李四"), std::string::npos) << request;
  Shell("openssl req -inform DER -in " + Q("req.der") + " -pubkey -noout -out " + Q("pub.pem"));
  WriteFile(F("text"), "页面 text");
  WriteFile(F("sig.der"), FromBase64(shown.substr(split + 1)));
  EXPECT_NE(Shell("openssl dgst -sm3 -verify " + Q("pub.pem") + " -sigopt " + kDistId + " -signature " +
                  Q("sig.der") + " " + Q("text"))
                .find("Verified OK"),
            std::string::npos);
}

}  // namespace
}  // namespace enrolltest
