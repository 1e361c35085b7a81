// The deploying firm's token operations ("/PelKWPNKEYInit",
// "/PelKWPNGetKEYSN") through the running sealhost: against SoftHSM2 (model
// 3, judged by softhsm2-util and pkcs11-tool), against our test PKCS#11
// module, whose record file shows every call the service made and the
// vendor initialisation block as received, and against OpenSC's spy module,
// whose calls fail; every failing call as one table; refused module paths;
// settings that never reach a log or answer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "page_request.h"
#include "sealhost_fixture.h"
#include "test_support.h"
#include "toolkit/pkcs11_aux.h"
#include "toolkit/trusted_library.h"

namespace {

using testsupport::FormParams;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

const char kSoftHsm[] = "/usr/lib/softhsm/libsofthsm2.so";
const char kUserPin[] = "135790";
const char kVendorText[] = "qwert";
const char kSoPin[] = "24681357";

std::string Bin(const std::string& file) { return testsupport::TestBinDir() + "/" + file; }
std::string CodeAnswer(const std::string& code) { return "[{\"errorCode\":\"" + code + "\"}]"; }
std::string SerialAnswer(const std::string& jsonData, const std::string& code) {
  return "[{\"data\":\"" + jsonData + "\",\"errorCode\":\"" + code + "\"}]";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '|');) fields.push_back(field);
  return fields;
}

std::vector<std::string> TokenSettings() {
  return {std::string("tokenuserpin=") + kUserPin, std::string("tokenvendortext=") + kVendorText,
          std::string("tokensopin=") + kSoPin};
}

// A sealhost started with the environment the PKCS#11 modules read.
class TokenService {
 public:
  TokenService(std::vector<std::string> settings, std::vector<std::pair<std::string, std::string>> env) {
    testsupport::SealhostProcess::Options options;
    options.settingsIni = std::move(settings);
    options.registeredLibraries = {Bin("pkcs11_test_module.so"), Bin("pkcs11_initialised_only.so")};
    options.debugLog = true;
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    service_ = std::make_unique<testsupport::SealhostProcess>(options);
    started_ = service_->Start();
    for (const auto& entry : env) unsetenv(entry.first.c_str());
  }
  bool started() const { return started_; }
  std::string error() const { return service_->Error(); }
  std::string LogText() const { return service_->LogText(); }
  std::string Ask(const std::string& path, const FormParams& params) {
    std::string curlOutput;
    std::string body = testsupport::AskService(*service_, path, params, true, scratch_.path(), &curlOutput);
    EXPECT_EQ(curlOutput, "") << path;
    return body;
  }

 private:
  testsupport::TempDir scratch_;
  std::unique_ptr<testsupport::SealhostProcess> service_;
  bool started_ = false;
};

// ---- our test module ----

class FirmTokenTestModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new testsupport::ScopedHome;
    files_ = new testsupport::TempDir;
    service_ = new TokenService(TokenSettings(), {{"PKCS11_TEST_CONTROL", Control()}, {"PKCS11_TEST_RECORD", Record()}});
  }
  static void TearDownTestSuite() {
    delete service_;
    delete files_;
    delete home_;
  }
  void SetUp() override {
    ASSERT_TRUE(service_->started()) << service_->error();
    WriteFile(Control(), "");
    WriteFile(Record(), "");
  }
  static std::string Control() { return *files_ / "control"; }
  static std::string Record() { return *files_ / "record"; }
  static std::vector<std::string> TakeRecord() {
    std::vector<std::string> lines = Lines(ReadFile(Record()));
    WriteFile(Record(), "");
    return lines;
  }
  // The function names of the record, in order.
  static std::vector<std::string> TakeCalls() {
    std::vector<std::string> calls;
    for (const std::string& line : TakeRecord()) calls.push_back(Fields(line)[0]);
    return calls;
  }
  static std::string Module() { return Bin("pkcs11_test_module.so"); }

  static testsupport::ScopedHome* home_;
  static testsupport::TempDir* files_;
  static TokenService* service_;
};
testsupport::ScopedHome* FirmTokenTestModule::home_ = nullptr;
testsupport::TempDir* FirmTokenTestModule::files_ = nullptr;
TokenService* FirmTokenTestModule::service_ = nullptr;

TEST_F(FirmTokenTestModule, ModelsZeroToTwoHandTheVendorTheirBlock) {
  struct Case {
    const char* selectedUK;
    const char* label;
    std::uint32_t value22, value26;
  } cases[] = {
      {"0", "K.R. Sowlane", 30000, 15000}, {"1", "K.R. Sowlane Lcd", 15000, 10000},
      {"2", "K.R. Sowlane", 30000, 15000}, {"", "K.R. Sowlane", 30000, 15000},  // empty and
      {"abc", "K.R. Sowlane", 30000, 15000},                                    // not a number: model 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("selectedUK=") + c.selectedUK);
    EXPECT_EQ(service_->Ask("/PelKWPNKEYInit", {{"P11FilePath", Module()}, {"selectedUK", c.selectedUK}}),
              CodeAnswer("0"));
    std::vector<std::string> record = TakeRecord();
    ASSERT_EQ(record.size(), 5u);
    EXPECT_EQ(record[0], "C_Initialize|null");
    EXPECT_EQ(record[1], "C_GetSlotList|1|null|0");
    EXPECT_EQ(record[2], "C_GetSlotList|1|list|1");
    EXPECT_EQ(record[4], "C_Finalize");
    const std::vector<std::string> aux = Fields(record[3]);
    ASSERT_EQ(aux.size(), 6u) << record[3];
    EXPECT_EQ(aux[0], "aux");
    EXPECT_EQ(aux[1], "100");  // the one slot's id
    EXPECT_EQ(aux[3], c.label);
    EXPECT_EQ(aux[4], kVendorText);
    EXPECT_EQ(aux[5], kUserPin);
    // The block as received, field by field.
    ASSERT_EQ(aux[2].size(), 2 * sizeof(toolkit::Pkcs11VendorInitBlock));
    const std::string bytes = testsupport::FromHex(aux[2]);
    ASSERT_EQ(bytes.size(), sizeof(toolkit::Pkcs11VendorInitBlock));
    toolkit::Pkcs11VendorInitBlock block;
    std::memcpy(&block, bytes.data(), sizeof block);
    // (Fields of the packed block are copied out before they are compared.)
    EXPECT_EQ(+block.tag, 1);
    EXPECT_EQ(+block.reserved1, 0);
    EXPECT_NE(std::uint64_t{block.modelLabel}, 0u);
    EXPECT_EQ(std::uint32_t{block.reserved2}, 0u);
    EXPECT_NE(std::uint64_t{block.vendorText}, 0u);
    EXPECT_NE(std::uint64_t{block.userPin}, 0u);
    EXPECT_EQ(+block.flag, 0);
    EXPECT_EQ(+block.value19, 10);
    EXPECT_EQ(+block.value20, 9);
    EXPECT_EQ(+block.value21, 9);
    EXPECT_EQ(std::uint32_t{block.value22}, c.value22);
    EXPECT_EQ(std::uint32_t{block.value26}, c.value26);
  }
}

TEST_F(FirmTokenTestModule, SerialNumberIsTheFieldUpToItsFirstZero) {
  struct Case {
    const char* control;
    std::string data;  // as it stands in the JSON answer
  } cases[] = {
      {"", "TEST0001        "},                       // eight characters, eight blanks
      {"serial=SN\"7\\x\n", "SN\\\"7\\\\x          "},  // JSON-escaped, blanks after it
      {"serial=ABCDEFGHIJKLMNOPQRSTUVWXYZ\n", "ABCDEFGHIJKLMNOP"},  // at most 16 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    WriteFile(Control(), c.control);
    EXPECT_EQ(service_->Ask("/PelKWPNGetKEYSN", {{"P11FilePath", Module()}}), SerialAnswer(c.data, "0"));
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"C_Initialize", "C_GetSlotList", "C_GetSlotList",
                                                     "C_GetTokenInfo", "C_Finalize"}));
  }
}

// The module's own result of the first call that fails is the answer; a
// module whose C_Initialize failed is never finalised, every other failure
// ends with C_Finalize.
TEST_F(FirmTokenTestModule, EveryFailingCallPassesItsResultAndOnlyAnInitialisedModuleIsFinalised) {
  const std::string keyInit = "/PelKWPNKEYInit", keySn = "/PelKWPNGetKEYSN";
  struct Case {
    const char* control;
    std::string path;
    const char* selectedUK;
    std::string code;
    std::vector<std::string> calls;
  } cases[] = {
      {"fail.C_Initialize=0x191\n", keyInit, "0", "401", {"C_Initialize"}},
      {"fail.C_Initialize=0x191\n", keySn, "", "401", {"C_Initialize"}},
      {"fail.C_Initialize=0x30\n", keyInit, "3", "48", {"C_Initialize"}},
      {"fail.C_GetSlotList.count=0x30\n", keyInit, "1", "48", {"C_Initialize", "C_GetSlotList", "C_Finalize"}},
      {"fail.C_GetSlotList.count=0x30\n", keySn, "", "48", {"C_Initialize", "C_GetSlotList", "C_Finalize"}},
      {"tokens=0\n", keyInit, "0", "-20220", {"C_Initialize", "C_GetSlotList", "C_Finalize"}},
      {"tokens=0\n", keySn, "", "-20220", {"C_Initialize", "C_GetSlotList", "C_Finalize"}},
      {"tokens=2\n", keyInit, "2", "-20221", {"C_Initialize", "C_GetSlotList", "C_Finalize"}},
      {"tokens=2\n", keySn, "", "-20221", {"C_Initialize", "C_GetSlotList", "C_Finalize"}},
      {"fail.C_GetSlotList.list=0x150\n", keyInit, "0", "336",
       {"C_Initialize", "C_GetSlotList", "C_GetSlotList", "C_Finalize"}},
      {"fail.C_GetSlotList.list=0x150\n", keySn, "", "336",
       {"C_Initialize", "C_GetSlotList", "C_GetSlotList", "C_Finalize"}},
      {"fail.aux=0x80000123\n", keyInit, "1", "2147483939",
       {"C_Initialize", "C_GetSlotList", "C_GetSlotList", "aux", "C_Finalize"}},
      {"fail.C_GetTokenInfo=0xE0\n", keySn, "", "224",
       {"C_Initialize", "C_GetSlotList", "C_GetSlotList", "C_GetTokenInfo", "C_Finalize"}},
      // The test module hands out no C_InitToken: model 3 meets 0x54.
      {"", keyInit, "3", "84", {"C_Initialize", "C_GetSlotList", "C_GetSlotList", "C_Finalize"}},
      // Models outside 0 to 3 touch nothing.
      {"", keyInit, "4", "-20084", {}},
      {"", keyInit, "-1", "-20084", {}},
      {"", keyInit, "99999999999999999999", "-20084", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.control + " selectedUK=" + c.selectedUK);
    WriteFile(Control(), c.control);
    if (c.path == keyInit) {
      EXPECT_EQ(service_->Ask(c.path, {{"P11FilePath", Module()}, {"selectedUK", c.selectedUK}}), CodeAnswer(c.code));
    } else {
      EXPECT_EQ(service_->Ask(c.path, {{"P11FilePath", Module()}}), SerialAnswer("", c.code));
    }
    EXPECT_EQ(TakeCalls(), c.calls);
  }
}

TEST_F(FirmTokenTestModule, ModulesAreLoadedOnlyByAbsolutePathOutsideTheCacheFolder) {
  const std::string cache = toolkit::ServiceCacheDir();
  ASSERT_FALSE(cache.empty());
  mkdir(cache.c_str(), 0700);
  RunCommand("cp " + ShellQuote(Module()) + " " + ShellQuote(cache + "/planted.so"));
  testsupport::TempDir elsewhere;
  ASSERT_EQ(symlink((cache + "/planted.so").c_str(), (elsewhere / "link.so").c_str()), 0);
  const std::string paths[] = {"",
                               "pkcs11_test_module.so",
                               "./pkcs11_test_module.so",
                               elsewhere / "missing.so",
                               elsewhere.path(),
                               cache + "/planted.so",
                               elsewhere / "link.so",
                               "/" + std::string(600, 'a'),
                               "/etc/passwd"};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(service_->Ask("/PelKWPNKEYInit", {{"P11FilePath", path}, {"selectedUK", "3"}}), CodeAnswer("-20215"));
    EXPECT_EQ(service_->Ask("/PelKWPNGetKEYSN", {{"P11FilePath", path}}), SerialAnswer("", "-20215"));
  }
  EXPECT_TRUE(TakeRecord().empty());
}

TEST_F(FirmTokenTestModule, TheSettingsReachNeitherTheLogNorAnAnswer) {
  for (const char* model : {"0", "1", "2", "3"}) {
    const std::string body = service_->Ask("/PelKWPNKEYInit", {{"P11FilePath", Module()}, {"selectedUK", model}});
    for (const char* secret : {kUserPin, kVendorText, kSoPin}) EXPECT_EQ(body.find(secret), std::string::npos);
  }
  const std::string log = service_->LogText();
  EXPECT_NE(log.find("/PelKWPNKEYInit"), std::string::npos);  // the requests were logged
  for (const char* secret : {kUserPin, kVendorText, kSoPin}) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// Without the settings a token is never initialised with empty PINs.
TEST(FirmTokenSettings, AbsentSettingsInitialiseNothing) {
  testsupport::ScopedHome home;
  testsupport::TempDir files;
  const std::string record = files / "record";
  TokenService service({"tokenuserpin=12345", "tokensopin=1234567x"},  // wrong forms count as absent
                       {{"PKCS11_TEST_RECORD", record}});
  ASSERT_TRUE(service.started()) << service.error();
  const std::string module = Bin("pkcs11_test_module.so");
  for (const char* model : {"0", "1", "2", "3"}) {
    SCOPED_TRACE(model);
    EXPECT_EQ(service.Ask("/PelKWPNKEYInit", {{"P11FilePath", module}, {"selectedUK", model}}), CodeAnswer("-20001"));
  }
  EXPECT_FALSE(testsupport::FileExists(record) && !ReadFile(record).empty()) << ReadFile(record);
  // Reading the serial needs no setting.
  EXPECT_EQ(service.Ask("/PelKWPNGetKEYSN", {{"P11FilePath", module}}), SerialAnswer("TEST0001        ", "0"));
}

// ---- OpenSC's PKCS#11 spy ----

// The spy that OpenSC installs forwards to the module PKCS11SPY names; with
// none named, its C_GetFunctionList and C_Initialize fail (0x30) and its
// C_Finalize crashes. Named by a page on both token routes, it answers
// C_Initialize's result and leaves the service answering.
TEST(FirmTokenSpyModule, AModuleWhoseInitializeFailsLeavesTheServiceAnswering) {
  const std::string spy = "/usr/lib/x86_64-linux-gnu/pkcs11-spy.so";
  REQUIRE_PEER(testsupport::FileExists(spy), "OpenSC's pkcs11-spy.so");
  testsupport::ScopedHome home;
  const testsupport::ScopedEnvironmentValue noTarget("PKCS11SPY", nullptr);
  TokenService service(TokenSettings(), {});
  ASSERT_TRUE(service.started()) << service.error();
  for (int round = 0; round < 2; ++round) {
    for (const char* model : {"0", "3"}) {
      EXPECT_EQ(service.Ask("/PelKWPNKEYInit", {{"P11FilePath", spy}, {"selectedUK", model}}), CodeAnswer("48"));
    }
    EXPECT_EQ(service.Ask("/PelKWPNGetKEYSN", {{"P11FilePath", spy}}), SerialAnswer("", "48"));
  }
  EXPECT_EQ(service.Ask("/PelKWPNGetKEYSN", {{"P11FilePath", Bin("pkcs11_test_module.so")}}),
            SerialAnswer("TEST0001        ", "0"));
}

// ---- SoftHSM2 ----

// SoftHSM keeps its configuration path in the environment the service
// inherits; the file's content is read at each C_Initialize, so a test can
// point it at another token folder.
class SoftHsmFolder {
 public:
  SoftHsmFolder() { UseTokens("tokens"); }
  void UseTokens(const std::string& name) {
    mkdir((dir_ / name).c_str(), 0700);
    WriteFile(conf(), "directories.tokendir = " + dir_ / name + "\nobjectstore.backend = file\nlog.level = ERROR\n");
  }
  std::string conf() const { return dir_ / "softhsm2.conf"; }
  // A shell command line with this configuration.
  std::string With(const std::string& command) const { return "SOFTHSM2_CONF=" + ShellQuote(conf()) + " " + command; }

 private:
  testsupport::TempDir dir_;
};

TEST(FirmTokenSoftHsm, Model3InitialisesAFreshTokenThatTheToolsSee) {
  REQUIRE_PEER(testsupport::FileExists(kSoftHsm), "SoftHSM2");
  REQUIRE_PEER(testsupport::HaveProgram("pkcs11-tool") && testsupport::HaveProgram("softhsm2-util"), "OpenSC, SoftHSM2");
  testsupport::ScopedHome home;
  SoftHsmFolder softhsm;
  const std::string onlyInitialised = Bin("pkcs11_initialised_only.so");
  TokenService service(TokenSettings(), {{"SOFTHSM2_CONF", softhsm.conf()}, {"PKCS11_FORWARD_TO", kSoftHsm}});
  ASSERT_TRUE(service.started()) << service.error();

  ASSERT_EQ(service.Ask("/PelKWPNKEYInit", {{"P11FilePath", kSoftHsm}, {"selectedUK", "3"}}), CodeAnswer("0"));
  const std::string slots = RunCommand(softhsm.With("softhsm2-util --show-slots")).output;
  EXPECT_NE(slots.find("K.R. Sowlane"), std::string::npos) << slots;
  const std::string module = std::string(" --module ") + kSoftHsm;
  EXPECT_EQ(RunCommand(softhsm.With("pkcs11-tool" + module + " --session-rw --login --login-type so --so-pin " + kSoPin +
                                    " --token-label 'K.R. Sowlane' --list-objects"),
                       "", true)
                .exitCode,
            0);
  EXPECT_NE(RunCommand(softhsm.With("pkcs11-tool" + module + " --session-rw --login --login-type so --so-pin 99999999" +
                                    " --token-label 'K.R. Sowlane' --list-objects"),
                       "", true)
                .exitCode,
            0);  // the tool does check the PIN

  // SoftHSM now shows the token and a fresh empty slot: two tokens.
  EXPECT_EQ(service.Ask("/PelKWPNKEYInit", {{"P11FilePath", kSoftHsm}, {"selectedUK", "3"}}), CodeAnswer("-20221"));
  EXPECT_EQ(service.Ask("/PelKWPNGetKEYSN", {{"P11FilePath", kSoftHsm}}), SerialAnswer("", "-20221"));

  // Seen alone, the token's serial number is the one pkcs11-tool lists.
  const std::string tool = RunCommand(softhsm.With("pkcs11-tool" + module + " --list-token-slots")).output;
  const std::string body = service.Ask("/PelKWPNGetKEYSN", {{"P11FilePath", onlyInitialised}});
  const std::string prefix = "[{\"data\":\"";
  ASSERT_EQ(body.rfind(prefix, 0), 0u) << body;
  const std::string serial = body.substr(prefix.size(), 16);
  EXPECT_EQ(body, SerialAnswer(serial, "0"));
  const std::string trimmed = serial.substr(0, serial.find_last_not_of(' ') + 1);
  ASSERT_FALSE(trimmed.empty());
  const size_t line = tool.find("serial num");
  ASSERT_NE(line, std::string::npos) << tool;
  const std::string serialLine = tool.substr(line, tool.find('\n', line) - line);
  EXPECT_TRUE(serialLine.size() > trimmed.size() &&
              serialLine.compare(serialLine.size() - trimmed.size(), trimmed.size(), trimmed) == 0)
      << tool << body;

  // A token whose SO PIN is not the setting: SoftHSM's own refusal.
  softhsm.UseTokens("other");
  ASSERT_EQ(RunCommand(softhsm.With("softhsm2-util --init-token --free --label other --so-pin 99999999 --pin 1234"), "",
                       true)
                .exitCode,
            0);
  EXPECT_EQ(service.Ask("/PelKWPNKEYInit", {{"P11FilePath", onlyInitialised}, {"selectedUK", "3"}}),
            CodeAnswer(std::to_string(CKR_PIN_INCORRECT)));
  const std::string otherSlots = RunCommand(softhsm.With("softhsm2-util --show-slots")).output;
  EXPECT_NE(otherSlots.find("Label:            other"), std::string::npos) << otherSlots;
}

}  // namespace
