#include "toolkit/form_packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/failure.h"
#include "toolkit/bytes.h"

using toolkit::LengthPrefixedPacket;

namespace {

using corvane::CodeOf;
using toolkit::AsBytes;

std::string Serialize(LengthPrefixedPacket& p, int expectCode = 0) {
  std::string out;
  EXPECT_EQ(CodeOf([&] { out = toolkit::ToString(p.Serialize()); }), expectCode);
  // The text form holds the same bytes and fails the same way.
  std::string text;
  EXPECT_EQ(CodeOf([&] { text = p.SerializeText(); }), expectCode);
  EXPECT_EQ(text, out);
  return out;
}

void AddItem(LengthPrefixedPacket& p, const std::string& s) { p.AddItem(AsBytes(s)); }
void AddPair(LengthPrefixedPacket& p, const std::string& k, const std::string& v) {
  p.AddPair(AsBytes(k), AsBytes(v));
}

std::string Item(LengthPrefixedPacket& p, size_t i) { return toolkit::ToString(p.GetItem(i).value()); }

std::pair<std::string, std::string> Pair(LengthPrefixedPacket& p, size_t i) {
  const auto pair = p.GetPair(i).value();
  return {toolkit::ToString(pair.first), toolkit::ToString(pair.second)};
}

}  // namespace

TEST(FormPacket, ExactVectorsAndRoundTrip) {
  struct Case {
    std::vector<std::string> items;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string packet;
  } cases[] = {
      {{"abc"}, {}, "0000001100000003abc00000000"},
      {{}, {{"k", "vv"}}, "00000000000000190000001100000001kvv"},
      {{"abc"}, {{"k", "vv"}}, "0000001100000003abc000000190000001100000001kvv"},
      {{"abc", "de"}, {{"k", "vv"}, {"name.txt", "content"}},
       "0000002100000003abc00000002de"
       "00000050" "0000001100000001kvv" "0000002300000008name.txtcontent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.packet);
    LengthPrefixedPacket p;
    for (const auto& item : c.items) AddItem(p, item);
    for (const auto& [k, v] : c.pairs) AddPair(p, k, v);
    EXPECT_EQ(Serialize(p), c.packet);

    LengthPrefixedPacket back;
    ASSERT_TRUE(back.Parse(AsBytes(c.packet)));
    ASSERT_EQ(back.ItemCount(), c.items.size());
    ASSERT_EQ(back.PairCount(), c.pairs.size());
    for (size_t i = 0; i < c.items.size(); ++i) EXPECT_EQ(Item(back, i), c.items[i]);
    for (size_t i = 0; i < c.pairs.size(); ++i) EXPECT_EQ(Pair(back, i), c.pairs[i]);
  }
  LengthPrefixedPacket empty;
  EXPECT_EQ(Serialize(empty), "");
}

TEST(FormPacket, MalformedInputFailsAndLeavesNothing) {
  const char* cases[] = {
      "0000000000000000",                                  // pairs total 0
      "",                                                  // nothing to read
      "000000",                                            // shorter than a field
      "0000009900000003abc00000000",                       // items total beyond the bytes
      "0000001100000099abc00000000",                       // item beyond the bytes
      "00000000000000180000001000000001k",                 // record beyond the bytes
      "00000000000000160000000800000001",                  // empty key and value
      "00000000000000170000000900000001k",                 // empty value
      "00000000000000190000001100000099kvv",               // key beyond the record
      "0000001100000003abc0000009900000011",               // pairs total beyond the bytes
      "00000000000000190000001100000001",                  // record cut short
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    LengthPrefixedPacket p;
    AddItem(p, "kept before");
    EXPECT_FALSE(p.Parse(AsBytes(text)));
    EXPECT_EQ(p.ItemCount(), 0u);
    EXPECT_EQ(p.PairCount(), 0u);
  }
}

TEST(FormPacket, ArgumentsAndIndexes) {
  LengthPrefixedPacket p;
  EXPECT_EQ(CodeOf([&] { p.AddPair(AsBytes("k"), AsBytes("")); }), -20001);
  EXPECT_EQ(CodeOf([&] { p.AddPair(AsBytes(""), AsBytes("k")); }), -20001);
  EXPECT_EQ(CodeOf([&] { p.AddItem(AsBytes("")); }), -20001);
  EXPECT_EQ(p.PairCount(), 0u);
  AddPair(p, "k", "v");
  AddItem(p, "i");
  EXPECT_FALSE(p.GetPair(1).has_value());
  EXPECT_FALSE(p.GetItem(1).has_value());
  p.Reset();
  EXPECT_EQ(p.ItemCount() + p.PairCount(), 0u);
  EXPECT_EQ(LengthPrefixedPacket::ReadLength(AsBytes("00000123")), 123);
  EXPECT_EQ(LengthPrefixedPacket::ReadLength(AsBytes("0000012x")), 0);
  EXPECT_EQ(LengthPrefixedPacket::ReadLength(AsBytes("0000012")), 0);
}

TEST(FormPacket, LengthsBeyondEightDigitsAreRefused) {
  // One value of 99999999 - 16 bytes fits exactly; one byte more does not.
  const std::string key = "f";
  std::string value(99999999 - 16 - key.size(), 'v');
  {
    LengthPrefixedPacket p;
    AddPair(p, key, value);
    EXPECT_EQ(p.Serialize().size(), 8u + 8u + 99999999u);
  }
  value.push_back('v');
  LengthPrefixedPacket p;
  AddPair(p, key, value);
  EXPECT_EQ(Serialize(p, -20001), "");
  // Two items whose total alone overflows.
  LengthPrefixedPacket items;
  const std::string half(50000000, 'i');
  AddItem(items, half);
  AddItem(items, half);
  EXPECT_EQ(Serialize(items, -20001), "");
}

// Items written over the text that holds them give the packet Serialize
// gives; an item whose place lies past where it is leaves the text alone.
TEST(FormPacket, ItemsSerializeOverTheirOwnText) {
  using Ranges = std::vector<std::pair<size_t, size_t>>;
  const std::vector<std::string> values = {"abc", std::string("d\0e", 3), std::string(5000, 'x'), "z"};
  // Each value behind a 33-byte header, as the page's form text has them.
  std::string text;
  Ranges ranges;
  LengthPrefixedPacket expected;
  for (const std::string& value : values) {
    text += std::string(33, '#');
    ranges.emplace_back(text.size(), value.size());
    text += value;
    AddItem(expected, value);
  }
  ASSERT_TRUE(LengthPrefixedPacket::SerializeItemsOver(text, ranges));
  EXPECT_EQ(text, Serialize(expected));

  std::string none = "anything";
  ASSERT_TRUE(LengthPrefixedPacket::SerializeItemsOver(none, Ranges{}));
  EXPECT_EQ(none, "");

  // Headers too short for the fields, overlapping or unordered ranges, no
  // room for the closing field: refused, nothing changed.
  const std::string tight = std::string(15, '#') + "abc" + std::string(8, '#');
  const std::pair<std::string, Ranges> refused[] = {
      {tight, {{15, 3}}},
      {std::string(16, '#') + "abc", {{16, 3}}},
      {std::string(40, '#'), {{20, 5}, {22, 5}}},
      {std::string(40, '#'), {{30, 5}, {20, 5}}},
      {std::string(40, '#'), {{20, 0}}},
      {std::string(40, '#'), {{38, 5}}},
  };
  for (const auto& [input, items] : refused) {
    SCOPED_TRACE(input);
    std::string copy = input;
    EXPECT_FALSE(LengthPrefixedPacket::SerializeItemsOver(copy, items));
    EXPECT_EQ(copy, input);
  }
  std::string fits = std::string(16, '#') + "abc" + std::string(8, '#');
  ASSERT_TRUE(LengthPrefixedPacket::SerializeItemsOver(fits, Ranges{{16, 3}}));
  EXPECT_EQ(fits, "0000001100000003abc00000000");

  // Totals beyond eight digits fail as Serialize does.
  std::string big = std::string(33, '#') + std::string(50000000, 'i') + std::string(33, '#') +
                    std::string(50000000, 'i');
  EXPECT_EQ(CodeOf([&] {
              LengthPrefixedPacket::SerializeItemsOver(big, Ranges{{33, 50000000}, {50000066, 50000000}});
            }),
            -20001);
}
