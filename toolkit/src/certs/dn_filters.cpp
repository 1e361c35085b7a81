#include "toolkit/dn_filters.h"

namespace toolkit {

std::u16string NormalizeDnSeparators(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    // A comma keeps the blank after it, or gets one (also at the end).
    if (text[i] == u',' && (i + 1 == text.size() || text[i + 1] != u' ')) out.push_back(u' ');
  }
  return out;
}

std::u16string ReverseDnComponents(std::u16string_view text) {
  if (text.find(u',') == std::u16string_view::npos) return {};
  std::u16string out;
  out.reserve(text.size() * 2);
  size_t end = text.size();  // end of the component after the comma found last
  size_t firstComma = text.size();
  for (size_t i = text.size() - 1; i >= 1; --i) {
    if (text[i] != u',') continue;
    size_t begin = i + 1;
    if (begin < end && text[begin] == u' ') ++begin;
    out.append(text.substr(begin, end - begin));
    out.append(u", ");
    end = i;
    firstComma = i;
  }
  out.append(text.substr(0, firstComma));
  return out;
}

std::vector<std::u16string> SplitBarList(std::u16string_view text) {
  std::vector<std::u16string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t bar = text.find(u'|', start);
    if (bar == std::u16string_view::npos) bar = text.size();
    if (bar > start) {
      std::u16string normal = NormalizeDnSeparators(text.substr(start, bar - start));
      std::u16string reversed = ReverseDnComponents(normal);
      out.push_back(std::move(normal));
      if (!reversed.empty()) out.push_back(std::move(reversed));
    }
    start = bar + 1;
  }
  return out;
}

}  // namespace toolkit
