// The keyhold binding, its wrappers and the handlers of route table 1,
// in-process against the fake keyhold (fake_keyhold.h): where keyhold is
// loaded from and when it leaves memory, the per-request and the persistent
// lifetimes, argument kinds, and the answers each failure form gives.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "operations_enroll/cert_enroll_rsa_csp.h"
#include "operations_enroll/cert_enroll_sm2_csp_cfca.h"
#include "operations_enroll/cert_enroll_sm2_skf.h"
#include "page_request.h"
#include "platform/code_page.h"
#include "service/operation_tables.h"
#include "service/process_switches.h"
#include "service/program_paths.h"
#include "service/request_driver.h"
#include "test_support.h"

namespace {

using testsupport::FormParams;

std::string FakeFolder() { return testsupport::TestBinDir() + "/fake_keyhold/"; }

class EnrollBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("FAKE_KEYHOLD_DIR", dir_.path().c_str(), 1);
    RegisterOperationTables();
    SetProgramFolder(FakeFolder());
    g_connectPersistent = 0;
    g_showEnrollErrors = 0;
  }
  void TearDown() override {
    g_connectPersistent = 0;
    g_showEnrollErrors = 0;
    CCertEnrollCtrlBase::ReleaseProcessWideBinding();
    platform::SetAnsiCodePage(CP_UTF8);
    unsetenv("FAKE_KEYHOLD_DIR");
  }

  void Script(const std::string& lines) { testsupport::WriteFile(dir_ / "script", lines); }

  // The calls recorded since the last look.
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    std::stringstream text(testsupport::ReadFile(dir_ / "calls"));
    for (std::string line; std::getline(text, line);) calls.push_back(line);
    testsupport::WriteFile(dir_ / "calls", "");
    return calls;
  }
  // The calls of one export.
  std::vector<std::string> CallsOf(const std::vector<std::string>& calls, const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& call : calls) {
      if (call == name || call.rfind(name + "|", 0) == 0) out.push_back(call);
    }
    return out;
  }

  // The answer body of a page's POST.
  static std::string Ask(const std::string& path, const FormParams& params = {}) {
    const std::string body = testsupport::FormBody(params);
    std::string answer = AnswerRequest("POST " + path + " HTTP/1.1\r\nContent-Length: " +
                                       std::to_string(body.size()) + "\r\n\r\n" + body).Text();
    const size_t end = answer.find("\n\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 2);
  }

  // True while the fake keyhold is in memory.
  static bool Loaded() {
    void* handle = dlopen((FakeFolder() + "x86/keyhold.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
  }

  testsupport::ScopedHome home_;
  testsupport::TempDir dir_;
};

TEST_F(EnrollBinding, PerRequestBindingLoadsByAbsolutePathAndReallyUnloads) {
  EXPECT_EQ(CCertEnrollCtrlBase::EnrollLibraryPath(), FakeFolder() + "x86/keyhold.so");
  EXPECT_EQ(Ask("/PelRsaCspCreateContainer", {{"CspName", "Prov A"}, {"Container", "c1"}}),
            "[{\"errorCode\":\"0\"}]\n");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"getLibraryHandle", "isShowErrorWindow|h:ok|b:0",
                                               "getEnrollError|h:ok", "rsa_csp_setProvider|h:ok|s:Prov A",
                                               "rsa_csp_createContainer|h:ok|s:c1", "releaseLibraryHandle|h:ok"}));
  EXPECT_FALSE(Loaded());

  // The error-box switch is handed over at every binding; no "CspName", no provider call.
  g_showEnrollErrors = 1;
  EXPECT_EQ(Ask("/PelRsaCspDeleteContainer", {{"CspName", ""}}), "[{\"errorCode\":\"0\"}]\n");
  const auto calls = Calls();
  EXPECT_EQ(CallsOf(calls, "isShowErrorWindow"), std::vector<std::string>{"isShowErrorWindow|h:ok|b:-1"});
  EXPECT_TRUE(CallsOf(calls, "rsa_csp_setProvider").empty());
  EXPECT_EQ(CallsOf(calls, "rsa_csp_deleteContainer"), std::vector<std::string>{"rsa_csp_deleteContainer|h:ok|s:"});
  EXPECT_FALSE(Loaded());
}

TEST_F(EnrollBinding, MissingLibraryAnswersMinusOneNeverZero) {
  // A keyhold below the current directory is never taken.
  testsupport::TempDir cwd, emptyProgram;
  mkdir((cwd / "x86").c_str(), 0700);
  ASSERT_EQ(symlink((FakeFolder() + "x86/keyhold.so").c_str(), (cwd / "x86/keyhold.so").c_str()), 0);
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(cwd.path().c_str()), 0);
  for (const std::string& folder : {emptyProgram.path() + "/", std::string("relative/"), std::string()}) {
    SetProgramFolder(folder);
    EXPECT_EQ(Ask("/PelGetRsaCspListProvider"), "[]\n") << folder;
    EXPECT_EQ(Ask("/PelGetRsaCspCountOfCert"), "[{\"CertCount\":\"-1\"}]\n");
    EXPECT_EQ(Ask("/PelGetRsaCspCertInfo", {{"CertIndex", "0"}}), "[{\"errorCode\":\"-1\"}]\n");
    EXPECT_EQ(Ask("/PelRsaCspCreateContainer", {{"Container", "c"}}), "[{\"errorCode\":\"-1\"}]\n");
    EXPECT_EQ(Ask("/PelRsaCspDelEncKeyPair"), "[{\"errorCode\":\"-1\"}]\n");
    EXPECT_EQ(Ask("/PelRsaCspSignData", {{"Container", "c"}, {"PlantText", "x"}}), "[{\"errorCode\":\"-1\"}]\n");
    EXPECT_EQ(Ask("/PelRsaCspExportSignX509Cert", {{"Container", "c"}}), "[{\"errorCode\":\"-1\"}]\n");
  }
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_TRUE(Calls().empty());

  // Every wrapper method of the three families ends with its failure value.
  CCertEnrollSM2SKF skf;
  EXPECT_FALSE(skf.IsBound());
  EXPECT_FALSE(skf.listDevice("p"));
  EXPECT_FALSE(skf.useDevice("p", "d", true));
  EXPECT_FALSE(skf.VerifyPin("123456"));
  EXPECT_FALSE(skf.getCountOfCert());
  EXPECT_EQ(skf.getEnrollError(), "");
  CCertEnrollSM2CSPCFCA cfca;
  EXPECT_FALSE(cfca.genContainerP10Encpubkey("CN=x"));
  EXPECT_FALSE(cfca.importSignX509Cert("c", "MII"));
  EXPECT_FALSE(cfca.get_Version());
}

TEST_F(EnrollBinding, AnEarlierTextIsNeverAnswered) {
  // keyhold holds a text before the request's own calls; a later failure without its own text answers "-1".
  Script("getLibraryHandle error stale|0:Earlier, 0\nrsa_csp_createContainer result 1\n");
  EXPECT_EQ(Ask("/PelRsaCspCreateContainer", {{"Container", "c"}}), "[{\"errorCode\":\"-1\"}]\n");
}

struct FailureCase {
  const char* path;
  FormParams params;
  const char* script;
  const char* answer;
  const char* forbiddenCall;  // an export the request must not reach ("" for none)
};

TEST_F(EnrollBinding, FailureFormsOfTableOne) {
  const std::vector<FailureCase> cases = {
      // The keyhold-text answer: the export's result decides, its text is answered.
      {"/PelRsaCspCreateContainer", {{"Container", "c"}}, "rsa_csp_createContainer result 1\nrsa_csp_createContainer error createContainer|2:CryptAcquireContext, 80090016\n",
       "[{\"errorCode\":\"createContainer|2:CryptAcquireContext, 80090016\"}]\n", ""},
      {"/PelRsaCspCreateContainer", {{"Container", "c"}}, "rsa_csp_createContainer result 1\n", "[{\"errorCode\":\"-1\"}]\n", ""},
      {"/PelRsaCspDelContainer", {{"CspNamedel", "P"}, {"Container", "c"}}, "rsa_csp_delContainer result 1\n",
       "[{\"errorCode\":\"-1\"}]\n", ""},
      {"/PelRsaCspDeleteContainer", {}, "rsa_csp_deleteContainer result 1\n", "[{\"errorCode\":\"-1\"}]\n", ""},
      {"/PelRsaCspDelEncKeyPair", {}, "rsa_csp_delEncKeyPair result 1\n", "[{\"errorCode\":\"-1\"}]\n", ""},
      {"/PelRsaCspImportX509CertToStore", {{"X509Cert", "MII"}, {"bRoot", "true"}},
       "rsa_csp_importX509CertToStore result 1\n", "[{\"errorCode\":\"-1\"}]\n", ""},
      {"/PelRsaCspImportX509CertToStore", {{"X509Cert", "MII"}, {"bRoot", "TRUE"}}, "",
       "[{\"errorCode\":\"-1\"}]\n", "rsa_csp_importX509CertToStore"},
      {"/PelRsaCspDelX509CertInStore", {{"Issuer", "CN=a"}, {"Serial", "01"}}, "rsa_csp_delX509CertInStore result 1\n",
       "[{\"errorCode\":\"-1\"}]\n", ""},
      {"/PelRsaCspGenContainer", {}, "rsa_csp_genContainer out C-1\n", "[{\"Container\":\"C-1\",\"errorCode\":\"0\"}]\n", ""},
      {"/PelRsaCspGenContainer", {}, "rsa_csp_genContainer result 1\n", "[{\"errorCode\":\"-1\"}]\n", ""},
      {"/PelRsaCspGenEncKeyPair", {}, "rsa_csp_genEncKeyPair result 1\n", "[{\"errorCode\":\"-1\"}]\n", ""},
      {"/PelRsaCspGenP10", {{"bSign", "true"}, {"KeySize", "1024"}, {"bExport", "false"}, {"bProtect", "false"}},
       "rsa_csp_genP10 out REQ\n", "[{\"Data\":\"REQ\",\"errorCode\":\"0\"}]\n", ""},
      {"/PelRsaCspGenContainerP10", {{"bSign", "true"}, {"KeySize", "1024"}, {"bExport", "false"}},
       "", "[{\"errorCode\":\"-1\"}]\n", "rsa_csp_genContainerP10"},
      {"/PelRsaCspGenContainerP10",
       {{"bSign", "true"}, {"KeySize", "1024"}, {"bExport", "false"}, {"bProtect", "false"}},
       "rsa_csp_genContainerP10 list C-2;REQ\n", "[{\"Container\":\"C-2\",\"P10\":\"REQ\",\"errorCode\":\"0\"}]\n", ""},
      {"/PelRsaCspGenContainerP10",
       {{"bSign", "true"}, {"KeySize", "1024"}, {"bExport", "false"}, {"bProtect", "false"}},
       "rsa_csp_genContainerP10 list C-2\n", "[{\"errorCode\":\"-1\"}]\n", ""},
      // Exports: what keyhold writes on success, also nothing.
      {"/PelRsaCspExportSignX509Cert", {{"Container", "c"}}, "", "[{\"Data\":\"\",\"errorCode\":\"0\"}]\n", ""},
      {"/PelRsaCspExportEncX509Cert", {{"Container", "c"}}, "rsa_csp_exportEncX509Cert result 1\nrsa_csp_exportEncX509Cert error exportEncX509Cert|2:Have no cert to match, 0\n",
       "[{\"errorCode\":\"exportEncX509Cert|2:Have no cert to match, 0\"}]\n", ""},
      {"/PelRsaCspExportPfxCert", {{"Issuer", "CN=a"}, {"Serial", "01"}, {"Password", "pw"}}, "",
       "[{\"errorCode\":\"-1\"}]\n", "rsa_csp_exportPfxCert"},
      {"/PelRsaCspExportContainerPfxCert", {{"bSignCert", "false"}, {"Password", "pw"}, {"bSaveAs", "false"}},
       "rsa_csp_exportContainerPfxCert out PFX\n", "[{\"Data\":\"PFX\",\"errorCode\":\"0\"}]\n", ""},
      // Imports judge by the export's result and by the text, which they read and log.
      {"/PelRsaCspImportSignX509Cert", {{"X509Cert", "MII"}},
       "rsa_csp_importSignX509Cert error importSignX509Cert|4:have no pubkey to match, 0\n",
       "[{\"errorCode\":\"-1\"}]\n", ""},
      {"/PelRsaCspImportSignX509Cert", {{"X509Cert", "MII"}}, "rsa_csp_importSignX509Cert result 1\n",
       "[{\"errorCode\":\"-1\"}]\n", ""},
      {"/PelRsaCspImportSignP7Cert", {{"P7Cert", "MII"}}, "", "[{\"errorCode\":\"0\"}]\n", ""},
      {"/PelRsaCspImportEncP7Cert", {{"P7Cert", "MII"}, {"bExport", "true"}}, "", "[{\"errorCode\":\"-1\"}]\n",
       "rsa_csp_importEncP7Cert"},
      {"/PelRsaCspImportSignEncX509Cert", {{"SignCert_Base64", "S"}, {"EncCert_Base64", "E"}},
       "rsa_csp_importEncX509Cert error importEncX509Cert|3:Have no pubkey to match, 0\n",
       "[{\"errorCode\":\"-1\"}]\n", ""},
      {"/PelRsaCspImportSignEncP7Cert", {{"SignCert_Base64", "S"}},
       "rsa_csp_importSignP7Cert result 1\nrsa_csp_importSignP7Cert error importSignP7Cert|3:P7'fomart is illegality, 0\n",
       "[{\"errorCode\":\"-1\"}]\n", "rsa_csp_importEncP7Cert"},
      {"/PelRsaCspImportSignEncP7Cert", {{"SignCert_Base64", "S"}}, "", "[{\"errorCode\":\"0\"}]\n",
       "rsa_csp_importEncP7Cert"},
      // Data operations.
      {"/PelRsaCspVerifySignData", {{"PlantText", "x"}}, "rsa_csp_verifySignData flag 0\n",
       "[{\"errorCode\":\"-1\"}]\n", ""},
      {"/PelRsaCspVerifySignData", {{"PlantText", "x"}}, "rsa_csp_verifySignData result 1\n",
       "[{\"errorCode\":\"-1\"}]\n", ""},
      {"/PelRsaCspVerifySignData", {{"PlantText", "x"}}, "", "[{\"errorCode\":\"0\"}]\n", ""},
      {"/PelRsaCspEncryptData", {{"Container", "c"}}, "", "[{\"errorCode\":\"-1\"}]\n", "rsa_csp_encryptData"},
      {"/PelRsaCspSignData", {{"PlantText", "x"}}, "rsa_csp_signData result 1\nrsa_csp_signData error signData|0:Param fail, 0\n",
       "[{\"errorCode\":\"signData|0:Param fail, 0\"}]\n", ""},
      // Recorded codes of types 2 and 3.
      {"/PelAdvRsaCspGenContainerP10", {{"IKeySize", "2048"}, {"DN", "CN=a"}}, "", "[{\"errorCode\":\"-20084\"}]\n",
       "rsa_csp_genContainerP10"},
      {"/PelAdvRsaCspGenContainerP10", {{"IKeySize", "2048"}, {"DN", "CN=a"}, {"bDoubleCert", "True"}}, "",
       "[{\"errorCode\":\"-20084\"}]\n", "rsa_csp_genContainerP10"},
      {"/PelAdvRsaCspGenContainerP10", {{"IKeySize", "7"}, {"DN", "CN=a"}, {"bDoubleCert", "false"}},
       "rsa_csp_genContainerP10 result 1\nrsa_csp_genContainerP10 error genContainerP10|1:KeySize is illegality, 0\n",
       "[{\"errorCode\":\"genContainerP10|1:KeySize is illegality, 0\"}]\n", ""},
      {"/PelAdvRsaCspGenContainerP10", {{"IKeySize", "2048"}, {"DN", "CN=a"}, {"bDoubleCert", "false"}},
       "rsa_csp_genContainerP10 list C;REQ\n", "[{\"EncKeyPair\":\"\",\"P10Value\":\"REQ\",\"errorCode\":\"0\"}]\n",
       "rsa_csp_genEncKeyPair"},
      {"/PelAdvRsaCspGenContainerP10", {{"IKeySize", "2048"}, {"DN", "CN=a"}, {"bDoubleCert", "true"}},
       "rsa_csp_genContainerP10 list C;REQ\nrsa_csp_genEncKeyPair out PUB\n",
       "[{\"EncKeyPair\":\"PUB\",\"P10Value\":\"REQ\",\"errorCode\":\"0\"}]\n", ""},
      {"/PelGetRsaCspCertInfo", {{"CertIndex", "2"}}, "rsa_csp_getCountOfCert count 2\n",
       "[{\"errorCode\":\"-20084\"}]\n", "rsa_csp_getCertInfo"},
      {"/PelGetRsaCspCertInfo", {{"CertIndex", "-1"}}, "rsa_csp_getCountOfCert count 2\n",
       "[{\"errorCode\":\"-20084\"}]\n", "rsa_csp_getCertInfo"},
      {"/PelGetRsaCspCertInfo", {}, "rsa_csp_getCountOfCert count 1\nrsa_csp_getCertInfo list a;b;c;d;e;f;g\n",
       "[{\"errorCode\":\"-1\"}]\n", ""},
      {"/PelGetRsaCspCertInfo", {{"CertIndex", " 1xyz"}},
       "rsa_csp_getCountOfCert count 2\nrsa_csp_getCertInfo list P 1;C;CN=中 文;CN=CA;2026-01-01 00:00:00;2027-01-01 00:00:00;1001;AT_SIGNATURE\n",
       "[{\"CertPurpose\":\"AT_SIGNATURE\",\"CertSN\":\"1001\",\"Container\":\"C\",\"DN\":\"CN%253D%25E4%25B8%25AD%2520%25E6%2596%2587\","
       "\"EndDate\":\"2027-01-01%252000%253A00%253A00\",\"Issuer\":\"CN%253DCA\",\"Provider\":\"P%25201\","
       "\"StartDate\":\"2026-01-01%252000%253A00%253A00\",\"errorCode\":\"0\"}]\n",
       ""},
      {"/PelGetRsaCspCountOfCert", {}, "rsa_csp_getCountOfCert count 3\n", "[{\"CertCount\":\"3\"}]\n", ""},
      {"/PelGetRsaCspCountOfCert", {}, "rsa_csp_getCountOfCert result 1\n", "[{\"CertCount\":\"-1\"}]\n", ""},
      {"/PelGetRsaCspListProvider", {}, "rsa_csp_listProvider list A \"q\";B\n",
       "[{\"Provider\":\"A \\\"q\\\"\"},{\"Provider\":\"B\"}]\n", ""},
      {"/PelGetRsaCspListProvider", {}, "rsa_csp_listProvider list -\n", "[]\n", ""},
      {"/PelGetRsaCspListProvider", {}, "rsa_csp_listProvider result 1\n", "[]\n", ""},
  };
  for (const FailureCase& c : cases) {
    Script(c.script);
    EXPECT_EQ(Ask(c.path, c.params), c.answer) << c.path << " / " << c.script;
    const auto calls = Calls();
    if (*c.forbiddenCall) {
      EXPECT_TRUE(CallsOf(calls, c.forbiddenCall).empty()) << c.path;
    }
    EXPECT_EQ(calls.back(), "releaseLibraryHandle|h:ok") << c.path;
  }
}

TEST_F(EnrollBinding, ImportsOfTypesFourAndFiveGoToTheLastContainer) {
  EXPECT_EQ(Ask("/PelRsaCspImportSignEncX509Cert", {{"Container", "named"},
                                                     {"SignCert_Base64", "S"},
                                                     {"EncCert_Base64", "E"},
                                                     {"EncPrikey_Base64", "K"},
                                                     {"UKEK_Base64", "U"}}),
            "[{\"errorCode\":\"0\"}]\n");
  const auto calls = Calls();
  EXPECT_EQ(CallsOf(calls, "rsa_csp_importSignX509Cert"),
            std::vector<std::string>{"rsa_csp_importSignX509Cert|h:ok|s:|s:S"});
  EXPECT_EQ(CallsOf(calls, "rsa_csp_importEncX509Cert"),
            std::vector<std::string>{"rsa_csp_importEncX509Cert|h:ok|s:|s:E|s:K|s:U|b:-1|b:0"});
}

TEST_F(EnrollBinding, ArgumentKinds) {
  // GBK lacks the emoji: the container goes through the ANSI code page, the DN as UTF-8.
  platform::SetAnsiCodePage(936);
  Script("rsa_csp_genContainerP10 list C;R\nrsa_csp_decryptData out 中文 \"x\"\n");
  const FormParams request = {{"Container", "😀中"}, {"bSign", "true"},       {"KeySize", "2048"},
                              {"DN", "CN=😀中"},      {"DigestOID", "sha256"}, {"PubKeyAlgOID", "1.2"},
                              {"SignAlgOID", "1.3"},  {"bExport", "true"},     {"bProtect", "true"}};
  Ask("/PelRsaCspGenContainerP10", request);
  EXPECT_EQ(CallsOf(Calls(), "rsa_csp_genContainerP10"),
            std::vector<std::string>{"rsa_csp_genContainerP10|h:ok|b:-1|i:2048|s:CN=😀中|s:sha256|s:1.2|s:1.3|b:-1|b:1"});
  FormParams unprotected = request;
  unprotected[1].second = "false";
  unprotected[7].second = "false";
  unprotected[8].second = "false";
  Ask("/PelRsaCspGenP10", unprotected);
  EXPECT_EQ(CallsOf(Calls(), "rsa_csp_genP10"),
            std::vector<std::string>{"rsa_csp_genP10|h:ok|s:?中|b:0|i:2048|s:CN=😀中|s:sha256|s:1.2|s:1.3|b:0|b:0"});
  // The text to encrypt is converted to the ANSI code page; a decrypted one comes back in UTF-8.
  Ask("/PelRsaCspEncryptData", {{"Container", "c"}, {"PlantText", "中😀"}});
  EXPECT_EQ(CallsOf(Calls(), "rsa_csp_encryptData"), std::vector<std::string>{"rsa_csp_encryptData|h:ok|s:c|s:中?"});
  EXPECT_EQ(Ask("/PelRsaCspDecryptData", {{"Container", "c"}, {"EncryptText", "QUJD"}}),
            "[{\"Data\":\"中文 \\\"x\\\"\",\"errorCode\":\"0\"}]\n");
  // Numbers as atoi reads them.
  platform::SetAnsiCodePage(CP_UTF8);
  Script("rsa_csp_genContainerP10 list C;R\n");
  for (const auto& [text, read] : std::vector<std::pair<std::string, std::string>>{
           {" +1024bits", "1024"}, {"-7", "-7"}, {"x1", "0"}, {"", "0"}, {"99999999999", "2147483647"}}) {
    FormParams numbered = request;
    numbered[2].second = text;
    Ask("/PelRsaCspGenContainerP10", numbered);
    const auto calls = CallsOf(Calls(), "rsa_csp_genContainerP10");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("|i:" + read + "|"), std::string::npos) << text << ": " << calls[0];
  }
}

TEST_F(EnrollBinding, WrapperListsTextsAndFlags) {
  Script(
      "sm_skf_listDevice list dev 1;dev 2\n"
      "sm_skf_getDeviceInfo list -\n"
      "sm_skf_VerifyPin flag 0\n"
      "sm_skf_VerifyPinOfCtrl flag 1\n"
      "sm_skf_verifySignData flag -1\n"
      "sm_skf_getEnveloped result 0\n"
      "compareCertTime count 1\n");
  CCertEnrollSM2SKF skf;
  ASSERT_TRUE(skf.IsBound());
  EXPECT_EQ(skf.listDevice("V"), (std::vector<std::string>{"dev 1", "dev 2"}));
  EXPECT_EQ(skf.getDeviceInfo("V", "dev 1"), std::vector<std::string>{});
  EXPECT_FALSE(skf.listApplication("V", "dev 1"));  // nothing written
  EXPECT_FALSE(skf.VerifyPin("123456"));             // refused
  EXPECT_FALSE(skf.VerifyPinOfCtrl());               // only exactly -1 counts
  EXPECT_TRUE(skf.verifySignData("c", "数据", "sig", "", true));
  EXPECT_EQ(skf.getEnveloped("cert", 0x401, "k", "u"), std::string());
  EXPECT_TRUE(skf.useDevice("V", "SN1", true));
  EXPECT_TRUE(skf.importEncSM2EnvelopedKey("容器", "env"));
  const auto calls = Calls();
  EXPECT_EQ(CallsOf(calls, "sm_skf_verifySignData"),
            std::vector<std::string>{"sm_skf_verifySignData|h:ok|s:c|s:数据|s:sig|s:|b:-1"});
  EXPECT_EQ(CallsOf(calls, "sm_skf_getEnveloped"),
            std::vector<std::string>{"sm_skf_getEnveloped|h:ok|s:cert|i:1025|s:k|s:u"});
  EXPECT_EQ(CallsOf(calls, "sm_skf_useDevice"), std::vector<std::string>{"sm_skf_useDevice|h:ok|s:V|s:SN1|b:-1"});
  EXPECT_EQ(CallsOf(calls, "sm_skf_importEncSM2EnvelopedKey"),
            std::vector<std::string>{"sm_skf_importEncSM2EnvelopedKey|h:ok|s:容器|s:env"});

  CCertEnrollRSACSP rsa;
  EXPECT_EQ(rsa.compareCertTime("2026-01-01 00:00:00", "2025-01-01 00:00:00"), 1);
  EXPECT_EQ(rsa.get_Version(), std::string());  // written nothing, succeeded
}

// Which texts each family takes as UTF-8 and which through the ANSI code
// page: under GBK, "中" arrives as its UTF-8 bytes (u) or its GBK bytes (a);
// either reaches keyhold as "中" only when taken as what it is.
TEST_F(EnrollBinding, ArgumentKindsOfTheThreeFamilies) {
  platform::SetAnsiCodePage(936);
  const std::string u = "中";
  const std::string a = "\xD6\xD0";
  CCertEnrollSM2CSPCFCA cfca;
  cfca.genContainerP10Encpubkey("CN=" + u);
  cfca.genP10Encpubkey(a, "CN=" + u);
  cfca.importEncX509Cert(a, "C", "K");
  cfca.signData(a, a);
  CCertEnrollSM2SKF skf;
  skf.genContainerP10("CN=" + u, "id", false);
  skf.genP10(a, "CN=" + u, "id", true);
  skf.genContainerECCKeyPair(u);
  skf.signData(a, u, "id", true);
  skf.encryptData(a, u);
  skf.decryptData(a, a);
  skf.VerifyPin(a);
  skf.delContainer("V", "D", "A", a, false);
  skf.writeData(a);
  CCertEnrollRSACSP rsa;
  rsa.signData(a, a, "sha1");
  rsa.exportContainerPfxCert(a, false, a, true);
  rsa.importEncP7Cert(a, "P", "K", "U", false, true);
  rsa.getCertInfo(7);
  std::vector<std::string> calls;
  for (const std::string& call : Calls()) {
    if (call.rfind("getEnrollError", 0) != 0 && call.rfind("isShowErrorWindow", 0) != 0 &&
        call != "getLibraryHandle") {
      calls.push_back(call);
    }
  }
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "sm_csp_cfca_genContainerP10Encpubkey|h:ok|s:CN=中",
                       "sm_csp_cfca_genP10Encpubkey|h:ok|s:中|s:CN=中",
                       "sm_csp_cfca_importEncX509Cert|h:ok|s:中|s:C|s:K",
                       "sm_csp_cfca_signData|h:ok|s:中|s:中",
                       "sm_skf_genContainerP10|h:ok|s:CN=中|s:id|b:0",
                       "sm_skf_genP10|h:ok|s:中|s:CN=中|s:id|b:-1",
                       "sm_skf_genContainerECCKeyPair|h:ok|s:中",
                       "sm_skf_signData|h:ok|s:中|s:中|s:id|b:-1",
                       "sm_skf_encryptData|h:ok|s:中|s:中",
                       "sm_skf_decryptData|h:ok|s:中|s:中",
                       "sm_skf_VerifyPin|h:ok|s:中",
                       "sm_skf_delContainer|h:ok|s:V|s:D|s:A|s:中|b:0",
                       "sm_skf_writeData|h:ok|s:中",
                       "rsa_csp_signData|h:ok|s:中|s:中|s:sha1",
                       "rsa_csp_exportContainerPfxCert|h:ok|s:中|b:0|s:中|b:-1",
                       "rsa_csp_importEncP7Cert|h:ok|s:中|s:P|s:K|s:U|b:0|b:-1",
                       "rsa_csp_getCertInfo|h:ok|i:7",
                   }));
}

TEST_F(EnrollBinding, PersistentBindingServesEveryRequestUntilSwitchedOff) {
  g_connectPersistent = 1;
  EXPECT_EQ(Ask("/PelRsaCspCreateContainer", {{"CspName", "P"}, {"Container", "a"}}), "[{\"errorCode\":\"0\"}]\n");
  EXPECT_TRUE(Loaded());
  // A text the first request left unread is not answered by the second.
  Script("rsa_csp_setProvider error setProvider|0:Left over, 0\n");
  EXPECT_EQ(Ask("/PelRsaCspCreateContainer", {{"CspName", "Q"}, {"Container", "b"}}), "[{\"errorCode\":\"0\"}]\n");
  Script("rsa_csp_deleteContainer result 1\n");
  EXPECT_EQ(Ask("/PelRsaCspDeleteContainer", {{"Container", "b"}}), "[{\"errorCode\":\"-1\"}]\n");
  auto calls = Calls();
  EXPECT_EQ(CallsOf(calls, "getLibraryHandle").size(), 1u);
  EXPECT_TRUE(CallsOf(calls, "releaseLibraryHandle").empty());
  EXPECT_EQ(CallsOf(calls, "isShowErrorWindow").size(), 3u);
  EXPECT_TRUE(Loaded());

  // Switched off: the next request releases the process-wide binding first, then binds its own.
  g_connectPersistent = 0;
  Script("");
  EXPECT_EQ(Ask("/PelRsaCspCreateContainer", {{"Container", "c"}}), "[{\"errorCode\":\"0\"}]\n");
  calls = Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "releaseLibraryHandle|h:ok");
  EXPECT_EQ(calls[1], "getLibraryHandle");
  EXPECT_EQ(calls.back(), "releaseLibraryHandle|h:ok");
  EXPECT_FALSE(Loaded());
}

TEST_F(EnrollBinding, PersistentNullHandleIsRetriedByTheNextRequest) {
  g_connectPersistent = 1;
  Script("getLibraryHandle handle null\n");
  EXPECT_EQ(Ask("/PelRsaCspCreateContainer", {{"Container", "a"}}), "[{\"errorCode\":\"-1\"}]\n");
  Script("");
  EXPECT_EQ(Ask("/PelRsaCspCreateContainer", {{"Container", "a"}}), "[{\"errorCode\":\"0\"}]\n");
  const auto calls = Calls();
  EXPECT_EQ(CallsOf(calls, "getLibraryHandle").size(), 2u);
  EXPECT_EQ(CallsOf(calls, "rsa_csp_createContainer").size(), 1u);
}

TEST_F(EnrollBinding, PersistentBindingIsReleasedAtExit) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    g_connectPersistent = 1;
    const bool ok = Ask("/PelRsaCspCreateContainer", {{"Container", "a"}}) == "[{\"errorCode\":\"0\"}]\n";
    std::exit(ok ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const auto calls = Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "releaseLibraryHandle|h:ok");
}

}  // namespace
