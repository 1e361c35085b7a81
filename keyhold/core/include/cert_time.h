// Certificate time texts "YYYY-MM-DD hh:mm:ss" (local time) and their
// comparison: 1 first later, 0 equal, -1 first earlier, nullopt when either
// text is not such a text (19 characters, separators in place, digits
// elsewhere). Out-of-range fields are normalised as mktime does; times
// before 1970 compare correctly.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace keyhold {

std::optional<int> compareCertTimeTexts(std::u16string_view first, std::u16string_view second);
// A moment as a certificate time text in local time.
std::u16string localTimeText(time_t moment);

}  // namespace keyhold
