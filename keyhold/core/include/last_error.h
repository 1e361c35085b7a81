// The process-wide last-error record: one line "%s|%d:%s, %X" (operation,
// step, message, code in upper-case hexadecimal, a negative code as its 32-bit
// two's complement), replaced by every recorded failure and emptied when it
// is taken. With the show-error switch on, each record is also shown at once
// as a message box, which on this platform is a line on standard error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace keyhold {

void recordEnrollError(int step, std::u16string_view message, std::u16string_view operation,
                       int32_t code);
// The record's text (empty when none) and empties the record.
std::u16string takeEnrollError();
void setShowErrorWindow(bool show);
bool showErrorWindow();

// The record's text as recordEnrollError forms it (at most 1023 characters).
std::u16string formatEnrollError(int step, std::u16string_view message,
                                 std::u16string_view operation, int32_t code);

}  // namespace keyhold
