#include "toolkit/byte_lists.h"

namespace toolkit {

bool list_append_bytes(ByteStringList& list, ByteView data) {
  if (data.empty()) return false;
  list.push_back(ByteStringItem{Bytes(data.begin(), data.end()), {}});
  return true;
}

bool list_append_wide(ByteStringList& list, std::u16string_view text) {
  if (text.empty()) return false;
  list.push_back(ByteStringItem{{}, std::u16string(text)});
  return true;
}

std::optional<ByteView> list_get_bytes(const ByteStringList& list, std::size_t index) {
  if (index >= list.size()) return std::nullopt;
  return ByteView(list[index].bytes);
}

std::optional<std::u16string_view> list_get_wide(const ByteStringList& list, std::size_t index) {
  if (index >= list.size()) return std::nullopt;
  return std::u16string_view(list[index].wide);
}

}  // namespace toolkit
