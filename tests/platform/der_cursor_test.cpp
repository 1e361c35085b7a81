// The DER cursor on hand-made elements at the edges of its rules, and on a
// structure that the openssl command line generates.
#include "platform/der_cursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hex_bytes.h"
#include "test_support.h"

namespace {

using hexbytes::Bytes;
using hexbytes::FromHexBytes;
using hexbytes::Hex;

TEST(DerCursor, ElementFramingTable) {
  struct Case {
    const char* name;
    const char* hex;
    const char* contents;  // null: refused
    std::uint8_t tag;
    const char* rest;
  };
  const Case cases[] = {
      {"sequence of int", "3003020105", "020105", 0x30, ""},
      {"negative int", "0202ff7f", "ff7f", 0x02, ""},
      {"empty int", "0200", "", 0x02, ""},
      {"enumerated", "0a0180", "80", 0x0A, ""},
      {"context [0] constructed", "a0030201ff", "0201ff", 0xA0, ""},
      {"element then more", "0402abcd0500", "abcd", 0x04, "0500"},
      {"long form 1 byte", "04810100", "00", 0x04, ""},
      {"long form 4 bytes", "0484000000020102", "0102", 0x04, ""},
      {"empty input", "", nullptr, 0, nullptr},
      {"tag only", "04", nullptr, 0, nullptr},
      {"high tag number", "1f814800", nullptr, 0, nullptr},
      {"high tag cut short", "1f81", nullptr, 0, nullptr},
      {"contents overrun", "0405abcd", nullptr, 0, nullptr},
      {"indefinite length", "0480abcd0000", nullptr, 0, nullptr},
      {"indefinite sequence", "30800000", nullptr, 0, nullptr},
      {"5 length bytes", "04850000000001ff", nullptr, 0, nullptr},
      {"length far beyond data", "048480000000", nullptr, 0, nullptr},
      {"length 2^31-1 beyond data", "04847fffffff00", nullptr, 0, nullptr},
      {"length bytes missing", "0482ff", nullptr, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes der = FromHexBytes(c.hex);
    der::Cursor cursor(der);
    der::Element element;
    if (c.contents == nullptr) {
      EXPECT_FALSE(cursor.ReadElement(element));
      EXPECT_EQ(cursor.size(), der.size());  // a refused read moves nothing
      continue;
    }
    ASSERT_TRUE(cursor.ReadElement(element));
    EXPECT_EQ(element.tag, c.tag);
    EXPECT_EQ(Hex(element.contents), c.contents);
    EXPECT_EQ(Hex(element.whole) + Hex(cursor.rest()), c.hex);
    EXPECT_EQ(Hex(cursor.rest()), c.rest);
  }
}

TEST(DerCursor, ReadsByExpectedTagAndPeeks) {
  const Bytes der = FromHexBytes("a0030201ff0500");
  der::Cursor cursor(der);
  std::uint8_t tag = 0;
  ASSERT_TRUE(cursor.PeekTag(tag));
  EXPECT_EQ(tag, 0xA0);
  EXPECT_EQ(cursor.size(), der.size());
  der::Element element;
  EXPECT_FALSE(cursor.ReadElement(der::kTagSequence, element));
  ASSERT_TRUE(cursor.ReadElement(0xA0, element));
  std::vector<der::Element> children;
  ASSERT_TRUE(der::Children(element, children));
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(Hex(children[0].contents), "ff");
  ASSERT_TRUE(cursor.ReadElement(der::kTagNull, element));
  EXPECT_TRUE(cursor.empty());
  EXPECT_FALSE(cursor.PeekTag(tag));

  // An element whose contents end inside a child is not whole elements.
  const Bytes cut = FromHexBytes("30020201");
  der::Cursor outer(cut);
  ASSERT_TRUE(outer.ReadElement(der::kTagSequence, element));
  EXPECT_FALSE(der::Children(element, children));
  // A primitive element has no children.
  const Bytes primitive = FromHexBytes("0400");
  der::Cursor octets(primitive);
  ASSERT_TRUE(octets.ReadElement(element));
  EXPECT_FALSE(der::Children(element, children));
}

// A constructed element is taken apart into at most a bounded number of
// elements, however many its bytes hold: each collected element costs far
// more memory than the two bytes of an empty one.
TEST(DerCursor, ChildrenAreCollectedUpToTheirBound) {
  struct Case {
    std::size_t count;
    std::size_t most;
    bool read;
  } cases[] = {
      {0, der::kMostChildren, true},
      {der::kMostChildren, der::kMostChildren, true},
      {der::kMostChildren + 1, der::kMostChildren, false},
      {1u << 20, der::kMostChildren, false},
      {3, 3, true},
      {4, 3, false},
  };
  for (const Case& c : cases) {
    for (const der::Rules rules : {der::Rules::kDer, der::Rules::kBer}) {
      // SEQUENCE of `count` empty SEQUENCEs, with a four-octet length.
      Bytes der = {0x30, 0x84};
      const std::size_t size = 2 * c.count;
      for (int shift = 24; shift >= 0; shift -= 8) der.push_back(static_cast<std::uint8_t>(size >> shift));
      for (std::size_t i = 0; i < c.count; ++i) der.insert(der.end(), {0x30, 0x00});
      der::Element element;
      ASSERT_TRUE(der::Cursor(der, rules).ReadElement(element));
      std::vector<der::Element> children = {element};
      EXPECT_EQ(der::Children(element, children, rules, c.most), c.read) << c.count << " of at most " << c.most;
      EXPECT_EQ(children.size(), c.read ? c.count : 0u) << c.count;
    }
  }
}

// The header size that an element's first two octets announce, from those
// two octets alone, and the same size as the cursor's own reading of the
// whole element wherever the cursor reads it.
TEST(DerCursor, HeaderSizeTable) {
  struct Case {
    const char* name;
    const char* hex;
    std::size_t size;  // 0: refused
  };
  const Case cases[] = {
      {"short form", "3003020105", 2},
      {"short form, empty", "0500", 2},
      {"short form, 127", "047f", 2},
      {"long form 1 byte", "04810100", 3},
      {"long form 2 bytes", "0482000100", 4},
      {"long form 3 bytes", "048300000100", 5},
      {"long form 4 bytes", "0484000000020102", 6},
      {"long form 4 bytes, two octets given", "3084", 6},
      {"empty input", "", 0},
      {"tag only", "30", 0},
      {"indefinite length", "30800000", 0},
      {"5 length bytes", "30850000000001ff", 0},
      {"127 length bytes", "30ff", 0},
      {"high tag number", "1f814800", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes der = FromHexBytes(c.hex);
    std::size_t size = 99;
    if (c.size == 0) {
      EXPECT_FALSE(der::HeaderSize(der, size));
      EXPECT_EQ(size, 99u);
      continue;
    }
    ASSERT_TRUE(der::HeaderSize(der, size));
    EXPECT_EQ(size, c.size);
    der::Cursor cursor(der);
    der::Element element;
    if (cursor.ReadElement(element)) {
      EXPECT_EQ(element.headerSize(), size);
    }
  }
}

TEST(DerCursor, OidTable) {
  struct Case {
    const char* name;
    const char* contents;
    std::vector<std::uint64_t> arcs;  // empty: refused
  };
  const Case cases[] = {
      {"pkcs7 signedData", "2a864886f70d010702", {1, 2, 840, 113549, 1, 7, 2}},
      {"sm3", "2a811ccf55018311", {1, 2, 156, 10197, 1, 401}},
      {"first byte 120 is 2.40", "78", {2, 40}},
      {"first subidentifier over two bytes", "8837", {2, 999}},
      {"63-bit arc", "2a ffffffffffffffff7f", {1, 2, 0x7FFFFFFFFFFFFFFFull}},
      {"ends inside an arc", "2a86", {}},
      {"empty", "", {}},
      {"non-minimal arc", "2a8001", {}},
      {"arc of 10 bytes", "2a81808080808080808000", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string hex = c.contents;
    std::erase(hex, ' ');
    std::vector<std::uint64_t> arcs;
    EXPECT_EQ(der::DecodeOid(FromHexBytes(hex), arcs), !c.arcs.empty());
    if (!c.arcs.empty()) {
      EXPECT_EQ(arcs, c.arcs);
    }
  }
}

// A structure of every common primitive, generated by openssl, walked
// element by element.
TEST(DerCursor, WalksWhatOpensslGenerates) {
  REQUIRE_PEER(testsupport::HaveProgram("openssl"), "openssl");
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "gen.cnf",
                         "asn1=SEQUENCE:top\n"
                         "[top]\n"
                         "type=OID:1.2.840.113549.1.7.2\n"
                         "content=EXPLICIT:0,SEQUENCE:inner\n"
                         "[inner]\n"
                         "version=INTEGER:-129\n"
                         "serial=INTEGER:0x00C8F1\n"
                         "algs=SET:algs\n"
                         "data=OCTETSTRING:signed content\n"
                         "flag=BOOLEAN:TRUE\n"
                         "bits=FORMAT:HEX,BITSTRING:FFF0\n"
                         "when=UTCTIME:250101000000Z\n"
                         "later=GENTIME:20500101000000Z\n"
                         "mail=IA5STRING:user@example.com\n"
                         "nothing=NULL\n"
                         "big=INTEGER:0x7FFFFFFF\n"
                         "[algs]\n"
                         "a1=SEQUENCE:sm3\n"
                         "[sm3]\n"
                         "o=OID:1.2.156.10197.1.401\n"
                         "n=NULL\n");
  const auto generated = testsupport::RunCommand("openssl asn1parse -genconf " + testsupport::ShellQuote(dir / "gen.cnf") +
                                                     " -out " + testsupport::ShellQuote(dir / "out.der") + " -noout",
                                                 {}, true);
  ASSERT_EQ(generated.exitCode, 0) << generated.output;
  const std::string raw = testsupport::ReadFile(dir / "out.der");
  const Bytes der(raw.begin(), raw.end());

  der::Cursor top(der);
  der::Element outer;
  ASSERT_TRUE(top.ReadElement(der::kTagSequence, outer));
  EXPECT_TRUE(top.empty());
  std::vector<der::Element> parts;
  ASSERT_TRUE(der::Children(outer, parts));
  ASSERT_EQ(parts.size(), 2u);
  std::vector<std::uint64_t> arcs;
  ASSERT_TRUE(der::DecodeOid(parts[0].contents, arcs));
  EXPECT_EQ(arcs, (std::vector<std::uint64_t>{1, 2, 840, 113549, 1, 7, 2}));
  EXPECT_EQ(parts[1].tag, 0xA0);
  std::vector<der::Element> wrapped;
  ASSERT_TRUE(der::Children(parts[1], wrapped));
  ASSERT_EQ(wrapped.size(), 1u);
  std::vector<der::Element> fields;
  ASSERT_TRUE(der::Children(wrapped[0], fields));

  struct Expected {
    std::uint8_t tag;
    const char* contents;  // hex; null: not compared
  };
  const Expected expected[] = {
      {der::kTagInteger, "ff7f"},
      {der::kTagInteger, "00c8f1"},
      {der::kTagSet, nullptr},
      {der::kTagOctetString, "7369676e656420636f6e74656e74"},
      {der::kTagBoolean, "ff"},
      {der::kTagBitString, "00fff0"},
      {0x17, "3235303130313030303030305a"},
      {0x18, "32303530303130313030303030305a"},
      {0x16, "75736572406578616d706c652e636f6d"},
      {der::kTagNull, ""},
      {der::kTagInteger, "7fffffff"},
  };
  ASSERT_EQ(fields.size(), std::size(expected));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fields[i].tag, expected[i].tag);
    if (expected[i].contents != nullptr) {
      EXPECT_EQ(Hex(fields[i].contents), expected[i].contents);
    }
  }
  std::vector<der::Element> algorithms, sm3;
  ASSERT_TRUE(der::Children(fields[2], algorithms));
  ASSERT_EQ(algorithms.size(), 1u);
  ASSERT_TRUE(der::Children(algorithms[0], sm3));
  ASSERT_EQ(sm3.size(), 2u);
  ASSERT_TRUE(der::DecodeOid(sm3[0].contents, arcs));
  EXPECT_EQ(arcs, (std::vector<std::uint64_t>{1, 2, 156, 10197, 1, 401}));
  EXPECT_EQ(sm3[1].tag, der::kTagNull);
}

}  // namespace
