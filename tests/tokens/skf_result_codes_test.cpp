// The table of token results: what a page is answered for each code a
// token library may hand back.
#include <gtest/gtest.h>

#include "toolkit/skf_function_table.h"
#include "toolkit/skf_result_codes.h"

namespace {

TEST(SkfResultCodes, ListedCodesPassAndAnyOtherIsTheDefault) {
  struct Case {
    skf::ULONG result;
    skf::ULONG answered;
  } cases[] = {
      // Listed: every GM/T 0016 code from first to last, and the
      // entry-point table's own.
      {skf::SAR_OK, skf::SAR_OK},
      {skf::SAR_FAIL, skf::SAR_FAIL},
      {skf::SAR_PIN_INCORRECT, skf::SAR_PIN_INCORRECT},
      {skf::SAR_DEVICE_REMOVED, skf::SAR_DEVICE_REMOVED},
      {skf::SAR_REACH_MAX_CONTAINER_COUNT, skf::SAR_REACH_MAX_CONTAINER_COUNT},
      {toolkit::kSkfFunctionMissing, toolkit::kSkfFunctionMissing},
      // Unlisted: just past the last code, below the first, a vendor's own,
      // and the ones that would read as negative numbers, one of them the
      // service's own "no memory" (-20000).
      {skf::SAR_REACH_MAX_CONTAINER_COUNT + 1, skf::SAR_UNKNOWNERR},
      {0x0A000000, skf::SAR_UNKNOWNERR},
      {1, skf::SAR_UNKNOWNERR},
      {0x0B000001, skf::SAR_UNKNOWNERR},
      {0xFFFFB1E0, skf::SAR_UNKNOWNERR},
      {0x80000000, skf::SAR_UNKNOWNERR},
      {0xFFFFFFFF, skf::SAR_UNKNOWNERR},
  };
  for (const Case& c : cases) EXPECT_EQ(toolkit::ListedTokenResult(c.result), c.answered) << std::hex << c.result;
  EXPECT_EQ(toolkit::kUnlistedTokenResult, skf::SAR_UNKNOWNERR);
}

TEST(SkfResultCodes, EveryCodeBetweenFirstAndLastIsListed) {
  for (skf::ULONG code = skf::SAR_FAIL; code <= skf::SAR_REACH_MAX_CONTAINER_COUNT; ++code) {
    EXPECT_EQ(toolkit::ListedTokenResult(code), code) << std::hex << code;
  }
}

}  // namespace
