#include "platform/split_wide.h"

namespace platform {

void SplitWide(const std::u16string& text, char16_t separator, std::list<std::u16string>& out) {
  size_t start = 0;
  while (start < text.size()) {
    size_t found = text.find(separator, start);
    if (found == std::u16string::npos) break;
    if (found > start) out.push_back(text.substr(start, found - start));
    start = found + 1;
  }
  if (start < text.size()) out.push_back(text.substr(start));
}

}  // namespace platform
