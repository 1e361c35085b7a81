// What operations share from the service's base: the services handed over
// (the quiet stand-in before), the one failure path of the signing
// families, and the release of the shared certificate list.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "corvane/failure.h"
#include "service/answer_failure.h"
#include "service/operation_services.h"
#include "service/process_switches.h"
#include "toolkit/cert_list.h"

namespace {

struct Line {
  LogLevel level;
  int code;
  std::string tag;
  std::string message;
};

// Services of the test's own that record every log line.
class RecordingServices final : public OperationServices {
 public:
  void Log(LogLevel level, int code, std::string_view tag, std::string_view message) const override {
    lines.push_back({level, code, std::string(tag), std::string(message)});
  }
  void LogBounded(std::string_view message) const override {
    lines.push_back({LogLevel::kWarning, 0, "bounded", std::string(message)});
  }
  const std::string& ProgramFolder() const override { return folder; }
  const std::string& TokenUserPin() const override { return folder; }
  const std::string& TokenVendorText() const override { return folder; }
  const std::string& TokenSoPin() const override { return folder; }
  platform::Module* DorvModule() const override { return nullptr; }
  bool HwsnapLoaded() const override { return true; }
  std::string MachineInfoText() const override { return "machine"; }

  mutable std::vector<Line> lines;
  std::string folder = "/opt/firm/";
};

class Request : public CWebServerBase {
 public:
  explicit Request(const std::string& path) {
    StoreRequest("GET " + path + " HTTP/1.1\r\n\r\n");
    ParseRequest();
  }
  HttpAnswer RunOperation() override { return ReturnRequest(); }
};

TEST(OperationServices, QuietUntilHandedOverThenTheServicesHandedOver) {
  EXPECT_EQ(Services().ProgramFolder(), "");
  EXPECT_EQ(Services().TokenUserPin(), "");
  EXPECT_EQ(Services().DorvModule(), nullptr);
  EXPECT_FALSE(Services().HwsnapLoaded());
  EXPECT_EQ(Services().MachineInfoText(), "");
  Services().Log(LogLevel::kError, 1, "tag", "nobody hears this");

  static RecordingServices recording;
  HandOverServices(recording);
  EXPECT_EQ(&Services(), &recording);
  EXPECT_EQ(Services().ProgramFolder(), "/opt/firm/");
  EXPECT_TRUE(Services().HwsnapLoaded());
}

TEST(FailurePath, EachFamilyKeepsItsLogLineAndAnswersOnlyTheCode) {
  static RecordingServices recording;
  HandOverServices(recording);
  const FailureLogLine underPath{LogLevel::kWarning, nullptr};
  const FailureLogLine underServiceTag{LogLevel::kNotice, kServiceTag};
  struct Case {
    FailureLogLine line;
    int thrown;  // 0 returns, 1 throws a Failure, 2 runs out of memory
    std::string answer;
    std::vector<std::string> pairs;  // keys of the answer
    std::string tag;
    int code;
    std::string message;
  };
  const int missing = corvane::CodeValue(corvane::ErrorCode::kMissingInput);
  const int noMemory = corvane::CodeValue(corvane::ErrorCode::kNoMemory);
  const Case cases[] = {
      {underPath, 0, "0", {"errorCode", "signedData"}, "", 0, ""},
      {underPath, 1, std::to_string(missing), {"errorCode", "signedData"}, "/PelRawSign", missing, "no data"},
      {underServiceTag, 1, std::to_string(missing), {"errorCode", "signedData"}, kServiceTag, missing, "no data"},
      {underServiceTag, 2, std::to_string(noMemory), {"errorCode", "signedData"}, kServiceTag, noMemory,
       "out of memory"},
  };
  for (const Case& c : cases) {
    recording.lines.clear();
    Request request("/PelRawSign");
    RunHandler(request, c.line, [&] {
      request.SetAnswer("signedData", "AAAA");
      if (c.thrown == 1) corvane::Fail(corvane::ErrorCode::kMissingInput, "no data");
      if (c.thrown == 2) throw std::bad_alloc();
    });
    EXPECT_EQ(request.GetAnswerValue("errorCode"), c.answer) << c.thrown;
    EXPECT_EQ(request.Answers().size(), c.pairs.size()) << c.thrown;
    if (c.thrown == 0) {
      EXPECT_TRUE(recording.lines.empty());
      continue;
    }
    ASSERT_EQ(recording.lines.size(), 1u) << c.thrown;
    EXPECT_EQ(recording.lines[0].level, c.line.level);
    EXPECT_EQ(recording.lines[0].tag, c.tag);
    EXPECT_EQ(recording.lines[0].code, c.code);
    EXPECT_EQ(recording.lines[0].message, c.message);
  }
  // Any other exception is the driver's to answer.
  Request request("/PelRawSign");
  EXPECT_THROW(RunHandler(request, underPath, [] { throw std::runtime_error("not a failure"); }),
               std::runtime_error);
  EXPECT_EQ(request.GetAnswerValue("errorCode"), "");
}

TEST(ProcessSwitches, TheListIsReleasedOnceAndKeptWhileKeepingIsOn) {
  static RecordingServices recording;
  HandOverServices(recording);
  toolkit::CertStoreList.emplace();
  g_keepCertList = 1;
  ReleaseListedCertificates();
  EXPECT_TRUE(toolkit::CertStoreList.has_value());
  EXPECT_TRUE(recording.lines.empty());

  g_keepCertList = 0;
  ReleaseListedCertificates();
  EXPECT_FALSE(toolkit::CertStoreList.has_value());
  ASSERT_EQ(recording.lines.size(), 1u);
  EXPECT_EQ(recording.lines[0].message, "CertStoreList DestroyList");
  EXPECT_EQ(recording.lines[0].tag, kServiceTag);

  DestroyCertStoreList();  // no list: nothing to say
  EXPECT_EQ(recording.lines.size(), 1u);
}

}  // namespace
