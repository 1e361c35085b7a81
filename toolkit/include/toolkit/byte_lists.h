// The byte-string list: items in order, each holding bytes or a wide
// string (the other form empty). The certificate lists are of this type.
// Appending an empty item is refused (false, nothing appended); a get of a
// position that holds no item gives nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/bytes.h"

namespace toolkit {

struct ByteStringItem {
  Bytes bytes;
  std::u16string wide;
};

using ByteStringList = std::vector<ByteStringItem>;

bool list_append_bytes(ByteStringList& list, ByteView data);
bool list_append_wide(ByteStringList& list, std::u16string_view text);
std::optional<ByteView> list_get_bytes(const ByteStringList& list, std::size_t index);
std::optional<std::u16string_view> list_get_wide(const ByteStringList& list, std::size_t index);

}  // namespace toolkit
