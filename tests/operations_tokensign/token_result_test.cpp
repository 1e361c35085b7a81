// What a page is answered when the token library fails a call: its own code
// as it came, never a number that could be mistaken for one of the service's
// own codes (a code that would read as negative is answered SAR_UNKNOWNERR).
// The soft token answers the injected results (SOFTSKF_FAULT_INJECTION).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "token_client.h"

namespace {

class TokenResults : public tokentest::TokenServiceTest {
 protected:
  static void SetUpTestSuite() {
    setenv("SOFTSKF_FAULT_INJECTION", "1", 1);  // the service started below inherits it
    TokenServiceTest::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    TokenServiceTest::TearDownTestSuite();
    unsetenv("SOFTSKF_FAULT_INJECTION");
  }
  void TearDown() override { std::remove((*state_ / "state/faults").c_str()); }
  void Faults(const std::string& lines) { testsupport::WriteFile(*state_ / "state/faults", lines); }
};

TEST_F(TokenResults, TheDeviceListFailingAnswersTheTokensCodeUnlessItReadsAsNegative) {
  struct Case {
    const char* injected;
    const char* answered;
  } cases[] = {
      {"0x0A000001", "167772161"},  // SAR_FAIL, as the library said
      {"0x0A000024", "167772196"},  // SAR_PIN_INCORRECT
      {"0x0A000032", "167772210"},  // SAR_REACH_MAX_CONTAINER_COUNT
      {"0xFFFFB1E0", "167772162"},  // would read as -20000, the service's "no memory"
      {"0x80000001", "167772162"},
      {"0x0B000001", "184549377"},  // a vendor's own code, as the library said
  };
  for (const Case& c : cases) {
    Faults(std::string("SKF_EnumDev * ") + c.injected + "\n");
    EXPECT_EQ(ListTokenCerts(), std::string("[{\"errorCode\":\"") + c.answered + "\"}]") << c.injected;
  }
  std::remove((*state_ / "state/faults").c_str());
  EXPECT_EQ(signtest::ParseAnswers(ListTokenCerts()).size(), 4u);
}

}  // namespace
