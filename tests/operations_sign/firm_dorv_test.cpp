// The deploying firm's operations through the running sealhost, with the
// dorv.so and hwsnap.so stand-ins (and their variants) in the program
// folder: what the module receives (its record file), what the page gets
// back (the exact answer body, module texts JSON-escaped), the failure
// order (-20001, then -20215, then -20216), results passed through, seeds
// from the secure random source, and a debug log free of secrets.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "page_request.h"
#include "sealhost_fixture.h"
#include "test_support.h"

namespace {

using testsupport::FormParams;
using testsupport::FromHex;
using testsupport::ReadFile;
using testsupport::ToHex;
using testsupport::WriteFile;

std::string CodeAnswer(const std::string& code) { return "[{\"errorCode\":\"" + code + "\"}]"; }
std::string DataAnswer(const std::string& jsonData) {
  return "[{\"data\":\"" + jsonData + "\",\"errorCode\":\"0\"}]";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A stand-in of the product (bin/) or one of the tests' variants (variants/...).
std::string StandIn(const std::string& relative) {
  const bool fixture = relative.rfind("variants/", 0) == 0;
  return (fixture ? testsupport::TestBinDir() : testsupport::BinDir()) + "/" + relative;
}

// One sealhost whose program folder holds the given outside modules, with
// the stand-ins' environment set while it starts (the service inherits it).
class FirmService {
 public:
  FirmService(const std::string& dorv, const std::string& hwsnap, const std::string& results = "",
              bool debugLog = false) {
    testsupport::SealhostProcess::Options options;
    if (!dorv.empty()) options.programFiles.emplace_back(StandIn(dorv), "dorv.so");
    if (!hwsnap.empty()) options.programFiles.emplace_back(StandIn(hwsnap), "hwsnap.so");
    options.debugLog = debugLog;
    setenv("DORV_STANDIN_RECORD", record().c_str(), 1);
    setenv("DORV_STANDIN_HARDINFO", "HW \"quoted\" \\ back\x01", 1);
    if (!results.empty()) setenv("DORV_STANDIN_RESULTS", results.c_str(), 1);
    service_ = std::make_unique<testsupport::SealhostProcess>(options);
    started_ = service_->Start();
    unsetenv("DORV_STANDIN_RECORD");
    unsetenv("DORV_STANDIN_HARDINFO");
    unsetenv("DORV_STANDIN_RESULTS");
  }

  bool started() const { return started_; }
  std::string error() const { return service_->Error(); }
  std::string LogText() const { return service_->LogText(); }
  std::string record() const { return scratch_ / "dorv-record"; }
  std::vector<std::string> TakeRecord() {
    std::vector<std::string> lines = Lines(testsupport::FileExists(record()) ? ReadFile(record()) : "");
    WriteFile(record(), "");
    return lines;
  }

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

// Every dorv path with all its parameters set.
struct DorvPath {
  const char* path;
  FormParams params;
};
const std::vector<DorvPath>& DorvPaths() {
  static const std::vector<DorvPath> paths = {
      {"/PelKWPNSetPublicKey", {{"publicKey", "K"}}},
      {"/PelKWPNGetHardInfo", {}},
      {"/PelKWPNGetRandomNo", {}},
      {"/PelKWPNEncryptWithPublicKey", {{"publicKey", "K"}, {"ssrc", "S"}}},
      {"/PelKWPNEncryptWithRandomNo", {{"randomno", "R"}, {"ssrc", "S"}, {"ssecrecycode2", "C"}}},
      {"/PelKWPNSetTokenGlobally", {{"token", "T"}, {"userCode", "U"}}},
      {"/PelKWPNGetTokenGlobally", {{"userCode", "U"}}},
  };
  return paths;
}

class FirmDorv : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new testsupport::ScopedHome;
    service_ = new FirmService("dorv.so", "hwsnap.so", "", true);
  }
  static void TearDownTestSuite() {
    delete service_;
    delete home_;
  }
  void SetUp() override {
    ASSERT_TRUE(service_->started()) << service_->error();
    service_->TakeRecord();
  }
  static testsupport::ScopedHome* home_;
  static FirmService* service_;
};
testsupport::ScopedHome* FirmDorv::home_ = nullptr;
FirmService* FirmDorv::service_ = nullptr;

TEST_F(FirmDorv, EachPathHandsTheRequestToItsFunctionAndAnswersItsText) {
  const std::string source = "h\xC3\xA9llo \xE4\xB8\xAD";  // 6 characters, 10 bytes
  struct Case {
    const char* path;
    FormParams params;
    std::string body;
    std::vector<std::string> calls;  // the record lines, in order
  } cases[] = {
      {"/PelKWPNSetPublicKey", {{"publicKey", "PUB+KEY/=="}}, CodeAnswer("0"), {"_setPublicKey|" + ToHex("PUB+KEY/==")}},
      {"/PelKWPNGetHardInfo",
       {},
       DataAnswer("HW \\\"quoted\\\" \\\\ back\\u0001"),
       {"GetHardInfo|2048", "GetHardInfo=" + ToHex("HW \"quoted\" \\ back\x01")}},
      {"/PelKWPNEncryptWithPublicKey",
       {{"publicKey", "K1"}, {"ssrc", source}},
       DataAnswer("PK:" + ToHex("K1") + ":" + ToHex(source)),
       {"EncryptWithPublicKey|4096|" + ToHex("K1") + "|" + ToHex(source) + "|10",
        "EncryptWithPublicKey=" + ToHex("PK:" + ToHex("K1") + ":" + ToHex(source))}},
      {"/PelKWPNEncryptWithRandomNo",
       {{"randomno", "R1"}, {"ssrc", "abc"}, {"ssecrecycode2", "C&2"}},
       DataAnswer("RN:" + ToHex("R1") + ":" + ToHex("C&2") + ":" + ToHex("abc")),
       {"EncryptWithRandomNo|4096|" + ToHex("abc") + "|" + ToHex("R1") + "|" + ToHex("C&2"),
        "EncryptWithRandomNo=" + ToHex("RN:" + ToHex("R1") + ":" + ToHex("C&2") + ":" + ToHex("abc"))}},
      {"/PelKWPNSetTokenGlobally",
       {{"token", "to\"k\\en"}, {"userCode", "u1"}},
       CodeAnswer("0"),
       {"_setTokenGlobally|" + ToHex("to\"k\\en") + "|" + ToHex("u1")}},
      {"/PelKWPNGetTokenGlobally",
       {{"userCode", "u1"}},
       DataAnswer("to\\\"k\\\\en"),
       {"_getTokenGlobally|1024|" + ToHex("u1"), "_getTokenGlobally=" + ToHex("to\"k\\en")}},
      // The module's own refusal (no token kept for this user code).
      {"/PelKWPNGetTokenGlobally", {{"userCode", "u2"}}, CodeAnswer("3"), {"_getTokenGlobally|1024|" + ToHex("u2")}},
      // A cipher text larger than the room: the module's own code.
      {"/PelKWPNEncryptWithPublicKey",
       {{"publicKey", "K"}, {"ssrc", std::string(2100, 'x')}},
       CodeAnswer("8"),
       {"EncryptWithPublicKey|4096|" + ToHex("K") + "|" + ToHex(std::string(2100, 'x')) + "|2100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(service_->Ask(c.path, c.params), c.body);
    EXPECT_EQ(service_->TakeRecord(), c.calls);
  }
}

TEST_F(FirmDorv, EmptyParametersFailBeforeTheModuleIsCalled) {
  for (const DorvPath& p : DorvPaths()) {
    for (size_t i = 0; i < p.params.size(); ++i) {
      FormParams params = p.params;
      params[i].second = "";
      SCOPED_TRACE(std::string(p.path) + " without " + params[i].first);
      EXPECT_EQ(service_->Ask(p.path, params), CodeAnswer("-20001"));
      params.erase(params.begin() + static_cast<std::ptrdiff_t>(i));
      EXPECT_EQ(service_->Ask(p.path, params), CodeAnswer("-20001"));
    }
  }
  EXPECT_TRUE(service_->TakeRecord().empty());
}

TEST_F(FirmDorv, RandomNumbersAreSeededFromTheSecureSourceNotTheClock) {
  std::vector<std::int64_t> seeds;
  std::vector<std::string> numbers;
  for (int i = 0; i < 3; ++i) {
    const std::int64_t before = std::time(nullptr);
    const std::string body = service_->Ask("/PelKWPNGetRandomNo", {});
    const std::int64_t after = std::time(nullptr);
    const std::vector<std::string> calls = service_->TakeRecord();
    ASSERT_EQ(calls.size(), 3u) << body;
    ASSERT_EQ(calls[0].rfind("SetRandomSeed|", 0), 0u);
    ASSERT_EQ(calls[1], "GetRandomNo|1024");
    ASSERT_EQ(calls[2].rfind("GetRandomNo=", 0), 0u);
    const std::int64_t seed = std::strtoll(calls[0].c_str() + 14, nullptr, 10);
    const std::int64_t low32 = static_cast<std::uint32_t>(seed);
    // The seed is no clock reading of the request's time (2^-32 per second).
    EXPECT_FALSE(low32 >= static_cast<std::uint32_t>(before) - 5 && low32 <= static_cast<std::uint32_t>(after) + 5);
    seeds.push_back(seed);
    const std::string text = FromHex(calls[2].substr(12));
    EXPECT_EQ(text.size(), 32u);
    EXPECT_EQ(body, DataAnswer(text));
    numbers.push_back(text);
  }
  EXPECT_NE(seeds[0], seeds[1]);
  EXPECT_NE(seeds[1], seeds[2]);
  EXPECT_NE(numbers[0], numbers[1]);
}

TEST_F(FirmDorv, MachineInformationIsAnsweredEncodedTwice) {
  utsname name{};
  ASSERT_EQ(uname(&name), 0);
  const std::string expected = std::string("HOST:") + name.nodename + "|OS:" + name.sysname + " " + name.release +
                               "|ARCH:" + name.machine + "|READY:1";
  const std::string body = service_->Ask("/PelKWPNGetSysInfo", {});
  const std::string prefix = "[{\"data\":\"", suffix = "\",\"errorCode\":\"0\"}]";
  ASSERT_EQ(body.rfind(prefix, 0), 0u) << body;
  ASSERT_GT(body.size(), prefix.size() + suffix.size());
  ASSERT_EQ(body.substr(body.size() - suffix.size()), suffix);
  const std::string data = body.substr(prefix.size(), body.size() - prefix.size() - suffix.size());
  EXPECT_EQ(data.find('|'), std::string::npos);  // "|" goes as %257C
  EXPECT_EQ(testsupport::PercentDecode(testsupport::PercentDecode(data)), expected);
}

TEST_F(FirmDorv, TheDebugLogHoldsNoSecret) {
  const std::string token = "TOKEN-SECRET-7731", code = "CODE-SECRET-4482", randomNo = "RANDOM-SECRET-9012";
  ASSERT_EQ(service_->Ask("/PelKWPNSetTokenGlobally", {{"token", token}, {"userCode", "u9"}}), CodeAnswer("0"));
  ASSERT_EQ(service_->Ask("/PelKWPNGetTokenGlobally", {{"userCode", "u9"}}), DataAnswer(token));
  ASSERT_EQ(service_->Ask("/PelKWPNEncryptWithRandomNo", {{"randomno", randomNo}, {"ssrc", "s"}, {"ssecrecycode2", code}}),
            DataAnswer("RN:" + ToHex(randomNo) + ":" + ToHex(code) + ":" + ToHex("s")));
  const std::string log = service_->LogText();
  EXPECT_NE(log.find("/PelKWPNGetTokenGlobally"), std::string::npos);  // requests are logged
  for (const std::string& secret : {token, code, randomNo}) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  // The token the module gives back is left out of the logged answer too
  // (the stand-in's cipher text, logged as any answer, carries the others
  // in hexadecimal).
  EXPECT_EQ(log.find(ToHex(token)), std::string::npos);
}

// Results other than 0 are answered as the module gave them, without "data".
TEST(FirmDorvResults, ModuleResultsPassThroughUnchanged) {
  testsupport::ScopedHome home;
  FirmService service("dorv.so", "",
                      "_setPublicKey=5,GetHardInfo=-1,GetRandomNo=7,EncryptWithPublicKey=2147483647,"
                      "EncryptWithRandomNo=-20215,_setTokenGlobally=9,_getTokenGlobally=-2147483648");
  ASSERT_TRUE(service.started()) << service.error();
  const char* expected[] = {"5", "-1", "7", "2147483647", "-20215", "9", "-2147483648"};
  for (size_t i = 0; i < DorvPaths().size(); ++i) {
    SCOPED_TRACE(DorvPaths()[i].path);
    EXPECT_EQ(service.Ask(DorvPaths()[i].path, DorvPaths()[i].params), CodeAnswer(expected[i]));
  }
}

// Without the modules, or with modules that lack the functions: -20215 and
// -20216 (after -20001 for an empty parameter), and nothing is called.
TEST(FirmDorvModules, MissingModulesAndExports) {
  testsupport::ScopedHome home;
  struct Setup {
    const char* dorv;
    const char* hwsnap;
    const char* code;           // for every dorv path
    const char* sysInfoAnswer;  // "/PelKWPNGetSysInfo"
  } setups[] = {
      {"", "", "-20215", "[{\"errorCode\":\"-20215\"}]"},
      {"variants/dorv-bare/dorv.so", "variants/hwsnap-nosnap/hwsnap.so", "-20216",
       "[{\"data\":\"\",\"errorCode\":\"0\"}]"},
  };
  for (const Setup& s : setups) {
    SCOPED_TRACE(std::string("dorv: ") + s.dorv);
    FirmService service(s.dorv, s.hwsnap);
    ASSERT_TRUE(service.started()) << service.error();
    for (const DorvPath& p : DorvPaths()) {
      SCOPED_TRACE(p.path);
      EXPECT_EQ(service.Ask(p.path, p.params), CodeAnswer(s.code));
      if (!p.params.empty()) {
        EXPECT_EQ(service.Ask(p.path, {}), CodeAnswer("-20001"));
      }
    }
    EXPECT_EQ(service.Ask("/PelKWPNGetSysInfo", {}), s.sysInfoAnswer);
    EXPECT_EQ(service.Ask("/PelKWPNKEYDeleteCertByDN", {}), "[{}]");
    EXPECT_TRUE(service.TakeRecord().empty());
  }
}

// "/PelKWPNGetRandomNo" needs both of its functions before it calls either.
TEST(FirmDorvModules, RandomNumberNeedsBothFunctionsBeforeCallingEither) {
  testsupport::ScopedHome home;
  for (const char* variant : {"variants/dorv-noseed/dorv.so", "variants/dorv-norandom/dorv.so"}) {
    SCOPED_TRACE(variant);
    FirmService service(variant, "");
    ASSERT_TRUE(service.started()) << service.error();
    EXPECT_EQ(service.Ask("/PelKWPNGetRandomNo", {}), CodeAnswer("-20216"));
    EXPECT_TRUE(service.TakeRecord().empty());
    EXPECT_EQ(service.Ask("/PelKWPNGetHardInfo", {}), DataAnswer("HW \\\"quoted\\\" \\\\ back\\u0001"));
  }
}

}  // namespace
