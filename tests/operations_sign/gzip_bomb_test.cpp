// Gzip bombs (GNU gzip of zero bytes) through the running service, on every
// route that inflates a gzip package, with the inflation limit at 64 MiB: a
// bomb inflating past the limit, one past it whose trailer claims 3/4 of the
// limit, and one within the limit whose trailer claims 10 bytes are each
// refused with the code of a package that cannot be read, and the service's
// peak memory (VmHWM, reset before each request) grows by less than 1.3 x
// the limit, whatever the trailer says.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "sign_client.h"

namespace {

using signtest::Answer;
using signtest::Code;
using signtest::Params;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kLimit = 64 * kMiB;
// What one request holds besides the inflated package (its head, body and
// answer, and the sanitizer's bookkeeping).
constexpr uint64_t kMargin = 8 * kMiB;

class GzipBombs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new testsupport::ScopedHome;
    testsupport::SealhostProcess::Options options;
    options.settingsIni = {"inflatelimit=" + std::to_string(kLimit)};
    service_ = new testsupport::SealhostProcess(options);
    started_ = service_->Start();
  }
  static void TearDownTestSuite() {
    delete service_;
    delete home_;
  }
  void SetUp() override { ASSERT_TRUE(started_) << service_->Error(); }

  // GNU gzip of `size` zero bytes, its trailer's size field set to `claimed`.
  static std::string Bomb(uint64_t size, uint32_t claimed) {
    std::string gzip = RunCommand("head -c " + std::to_string(size) + " /dev/zero | gzip -9 -c -n").output;
    EXPECT_GT(gzip.size(), 18u);
    for (int i = 0; i < 4; ++i) gzip[gzip.size() - 4 + i] = static_cast<char>(claimed >> (8 * i));
    return gzip;
  }
  // A field of the service's /proc/<pid>/status, in bytes.
  static uint64_t Status(const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(service_->pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
    ADD_FAILURE() << field << " not found";
    return 0;
  }
  // The answer to `path`, and how far the request raised the service's peak
  // memory above what it held before.
  std::pair<Answer, uint64_t> AskMeasured(const std::string& path, const Params& params) {
    std::ofstream("/proc/" + std::to_string(service_->pid()) + "/clear_refs") << "5";  // VmHWM := VmRSS
    const uint64_t before = Status("VmRSS");
    Answer answer = signtest::AskOne(*service_, scratch_, path, params);
    const uint64_t peak = Status("VmHWM");
    return {answer, peak > before ? peak - before : 0};
  }

  static inline testsupport::ScopedHome* home_ = nullptr;
  static inline testsupport::SealhostProcess* service_ = nullptr;
  static inline bool started_ = false;
  testsupport::TempDir scratch_;
};

TEST_F(GzipBombs, AreRefusedOnEveryRouteWithinTheirMemoryBound) {
  const struct {
    std::string name, gzip;
  } bombs[] = {
      {"past the limit", Bomb(2 * kLimit, static_cast<uint32_t>(2 * kLimit))},
      {"past the limit, its trailer claiming 3/4 of it", Bomb(2 * kLimit, static_cast<uint32_t>(kLimit / 4 * 3))},
      {"within the limit, its trailer claiming 10 bytes", Bomb(kLimit - 4 * kMiB, 10)},
  };
  WriteFile(scratch_ / "file", "the signed file");
  const std::string file = scratch_ / "file";
  const std::string digest = signtest::Base64Of(std::string(32, 'h'));
  const struct {
    std::string name, path;
    Params params;      // "signedMsg" or "SignedMsg" gets the bomb
    std::string field;  // the package's field
    std::string refused;
  } routes[] = {
      {"attached, grade 1", "/PelAttachedVerify", {{"PortGrade", "1"}}, "signedMsg", "-20007"},
      {"attached, grade 2", "/PelAttachedVerify", {{"PortGrade", "2"}}, "signedMsg", "-20088"},
      {"detached, grade 1", "/PelDetachedVerify", {{"PortGrade", "1"}, {"PlainText", "text"}}, "signedMsg", "-20007"},
      {"detached, grade 2", "/PelDetachedVerify", {{"PortGrade", "2"}, {"PlainText", "text"}}, "signedMsg", "-20088"},
      {"form file", "/PelFormFileVerify", {{"PortGrade", "2"}}, "signedMsg", "-20088"},
      {"big file", "/PelBigFileDetachedVerify", {{"FilePathName", file}}, "signedMsg", "-20088"},
      {"hash", "/PelVerifyHash", {{"PlainText", digest}}, "signedMsg", "-20088"},
      {"token attached", "/PelSkfAttachedVerify", {}, "signedMsg", "-20088"},
      {"token detached", "/PelSkfDetachedVerify", {{"PlainText", "text"}}, "SignedMsg", "-20088"},
      {"token hash", "/PelSKFSM2VerifyHash", {{"HashValue", digest}}, "signedMsg", "-20088"},
  };
  for (const auto& bomb : bombs) {
    const std::string wire = signtest::UrlSafe(signtest::Base64Of(bomb.gzip));
    for (const auto& route : routes) {
      Params params = route.params;
      params.emplace_back(route.field, wire);
      const auto [answer, growth] = AskMeasured(route.path, params);
      const std::string what = route.name + ", " + bomb.name;
      EXPECT_EQ(Code(answer), route.refused) << what;
      EXPECT_LT(growth, kLimit * 13 / 10 + kMargin) << what << ": " << (growth >> 20) << " MiB";
    }
  }
  EXPECT_TRUE(service_->Running());
}

}  // namespace
