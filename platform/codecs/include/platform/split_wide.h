// SplitWide: appends the non-empty pieces of a wide text between separators
// to `out`, in order ("|a||b|" split at "|" gives "a", "b"; an empty text
// gives nothing).
#pragma once

#include <list>
#include <string>

namespace platform {

void SplitWide(const std::u16string& text, char16_t separator, std::list<std::u16string>& out);

}  // namespace platform
