#include "toolkit/byte_lists.h"

#include <gtest/gtest.h>

#include <string>

using namespace toolkit;

TEST(ByteStringList, AppendKeepsOrderAndGetsBothForms) {
  ByteStringList list;
  EXPECT_FALSE(list_get_bytes(list, 0).has_value());  // an empty list holds no item
  EXPECT_TRUE(list_append_bytes(list, AsBytes("a")));
  EXPECT_TRUE(list_append_wide(list, u"wide"));
  EXPECT_TRUE(list_append_bytes(list, AsBytes("bc")));
  EXPECT_FALSE(list_append_bytes(list, AsBytes("")));
  EXPECT_FALSE(list_append_wide(list, u""));
  EXPECT_EQ(list.size(), 3u);

  EXPECT_EQ(list_get_bytes(list, 0)->size(), 1u);
  EXPECT_EQ(AsText(*list_get_bytes(list, 2)), "bc");
  EXPECT_EQ(*list_get_wide(list, 1), u"wide");
  // The other form of an item is empty.
  EXPECT_TRUE(list_get_wide(list, 0)->empty());
  EXPECT_TRUE(list_get_bytes(list, 1)->empty());

  EXPECT_FALSE(list_get_bytes(list, 3).has_value());
  EXPECT_FALSE(list_get_wide(ByteStringList(), 0).has_value());
}
