// Recording a failure of a CSP operation: one record in the last-error
// record, and the result 1 that the operation returns.
#pragma once

#include <cstdint>
#include <string_view>

#include "last_error.h"
#include "operators/csp_handles.h"
#include "operators/csp_operator.h"

namespace keyhold {

inline int cspFail(std::u16string_view operation, int step, std::u16string_view message,
                   int32_t code) {
  recordEnrollError(step, message, operation, code);
  return 1;
}
// The same with the system's last error as the code.
inline int cspFailLast(std::u16string_view operation, int step, std::u16string_view message) {
  return cspFail(operation, step, message, lastErrorCode());
}

inline constexpr std::u16string_view kParamFail = u"Param fail";
inline constexpr std::u16string_view kNoProvider = u"Have no Provider to have been set";
inline constexpr std::u16string_view kBadBase64 = u"Base64 data format is illegal";
inline constexpr std::u16string_view kNoContainer = u"Have no Container available!";

inline bool isEmptyText(const OptText& text) { return !text || text->empty(); }

}  // namespace keyhold
