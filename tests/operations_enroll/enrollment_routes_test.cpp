// Every path of the four enrollment route tables runs an operation of its
// own: asked without parameters, none answers the fallback.
#include <gtest/gtest.h>

#include "enroll_service_fixture.h"
#include "service/route_paths.h"

namespace enrolltest {
namespace {

#define ENROLL_ROUTE_PATH(name) "/" #name,

const char* const kEnrollmentPaths[] = {
    SEALHOST_ENROLL_ROUTES(ENROLL_ROUTE_PATH) SEALHOST_ENROLL_SM2_CFCA_ROUTES(ENROLL_ROUTE_PATH)
        SEALHOST_ENROLL_SM2_SKF_ROUTES(ENROLL_ROUTE_PATH) SEALHOST_VERSION_TOOL_ROUTES(ENROLL_ROUTE_PATH)};

#undef ENROLL_ROUTE_PATH

using EnrollmentRoutes = EnrollService;

TEST_F(EnrollmentRoutes, EveryPathRunsAnOperation) {
  ASSERT_EQ(std::size(kEnrollmentPaths), 28u + 14u + 32u + 9u);
  // One keyhold and one curl for all of them keep the test short.
  ASSERT_EQ(Ask("/PelSetCertEnrollConnectType", {{"nType", "true"}}), R"([{"errorCode":"0"}])");
  std::string command = "curl -sS --max-time 120 --cacert " + testsupport::ShellQuote(service_->RootCertPath());
  for (size_t i = 0; i < std::size(kEnrollmentPaths); ++i) {
    command += " -o " + Q("route" + std::to_string(i)) + " " +
               testsupport::ShellQuote(service_->BaseUrl() + kEnrollmentPaths[i]);
  }
  const auto result = testsupport::RunCommand(command, {}, true);
  ASSERT_EQ(result.exitCode, 0) << result.output;
  for (size_t i = 0; i < std::size(kEnrollmentPaths); ++i) {
    const std::string body = testsupport::ReadFile(F("route" + std::to_string(i)));
    EXPECT_FALSE(body.empty()) << kEnrollmentPaths[i];
    EXPECT_EQ(body.find("-20999"), std::string::npos) << kEnrollmentPaths[i] << ": " << body;
  }
}

}  // namespace
}  // namespace enrolltest
