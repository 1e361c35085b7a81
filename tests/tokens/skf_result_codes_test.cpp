// What a page is answered for each code a token library may hand back: the
// code itself, unless it would read as one of the service's own negative
// codes.
#include <gtest/gtest.h>

#include "toolkit/skf_function_table.h"
#include "toolkit/skf_result_codes.h"

namespace {

TEST(SkfResultCodes, PositiveCodesPassAndNegativeReadingOnesAreUnknown) {
  struct Case {
    skf::ULONG result;
    skf::ULONG answered;
  } cases[] = {
      // GM/T 0016 codes, the entry-point table's own and a vendor's own pass.
      {skf::SAR_OK, skf::SAR_OK},
      {skf::SAR_FAIL, skf::SAR_FAIL},
      {skf::SAR_PIN_INCORRECT, skf::SAR_PIN_INCORRECT},
      {skf::SAR_DEVICE_REMOVED, skf::SAR_DEVICE_REMOVED},
      {skf::SAR_REACH_MAX_CONTAINER_COUNT, skf::SAR_REACH_MAX_CONTAINER_COUNT},
      {toolkit::kSkfFunctionMissing, toolkit::kSkfFunctionMissing},
      {0x0B000001, 0x0B000001},
      {1, 1},
      {0x7FFFFFFF, 0x7FFFFFFF},
      // The top bit set: these would read as negative numbers, one of them
      // the service's own "no memory" (-20000).
      {0xFFFFB1E0, skf::SAR_UNKNOWNERR},
      {0x80000000, skf::SAR_UNKNOWNERR},
      {0xFFFFFFFF, skf::SAR_UNKNOWNERR},
  };
  for (const Case& c : cases) EXPECT_EQ(toolkit::AnsweredTokenResult(c.result), c.answered) << std::hex << c.result;
}

}  // namespace
