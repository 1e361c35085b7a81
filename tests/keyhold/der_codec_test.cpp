// keyhold's format-driven DER codec, the flat element splitter and the
// readers' agreement with der::Cursor, as byte tables.
#include <gtest/gtest.h>

#include <functional>

#include "der_codec.h"
#include "der_elements.h"
#include "sm2_structures.h"
#include "test_support.h"

namespace keyhold {
namespace {

using testsupport::FromHex;
using testsupport::ToHex;

using Write = std::function<bool(der::Writer&)>;

std::string Written(const Write& write, bool* result = nullptr) {
  der::Writer writer;
  bool ok = write(writer);
  if (result) *result = ok;
  const std::vector<uint8_t>& bytes = writer.bytes();
  return ToHex(std::string(bytes.begin(), bytes.end()));
}

TEST(DerWriter, EncodesEachLetterAsSpecified) {
  const int rsaArcs[] = {1, 2, 840, 113549, 1, 1, 1};
  const int shortArcs[] = {1, 2};
  const uint8_t c1c2[] = {0x00, 0xC1, 0xC2};
  const uint8_t ff[] = {0xFF, 0xFF};
  struct Case {
    const char* name;
    Write write;
    std::string hex;
  };
  const std::vector<Case> cases = {
      {"seq int", [](der::Writer& w) { return derPrintf(w, "{i}", 1); }, "3003020101"},
      {"tag override", [&](der::Writer& w) { return derPrintf(w, "{ToI}", 2, 0, c1c2, 3, "010001", 6); },
       "300a020300c1c202030100 01"},
      {"context class", [&](der::Writer& w) { return derPrintf(w, "T{{O}}", 0, 0xA0, shortArcs, 2); },
       "a005300306012a"},
      {"oid", [&](der::Writer& w) { return derPrintf(w, "O", rsaArcs, 7); }, "06092a864886f70d010101"},
      {"hex odd", [](der::Writer& w) { return derPrintf(w, "I", "1A2", 3); }, "020201a2"},
      {"hex zero", [](der::Writer& w) { return derPrintf(w, "I", "00C8", 4); }, "020200c8"},
      {"hex top bit", [](der::Writer& w) { return derPrintf(w, "I", "C8", 2); }, "0201c8"},
      {"hex empty", [](der::Writer& w) { return derPrintf(w, "I", "", 0); }, "0200"},
      {"bits 12", [&](der::Writer& w) { return derPrintf(w, "B", ff, 12); }, "030304fff0"},
      {"bits 0", [](der::Writer& w) { return derPrintf(w, "B", nullptr, 0); }, "030100"},
      {"utf8", [](der::Writer& w) { return derPrintf(w, "8", "abc", 3); }, "0c03616263"},
      {"printable", [](der::Writer& w) { return derPrintf(w, "P", "CN", 2); }, "1302434e"},
      {"ints", [](der::Writer& w) { return derPrintf(w, "iiiii", 0, 127, 128, -1, -129); },
       "020100 02017f 02020080 0201ff 0202ff7f"},
      {"enum bool null", [](der::Writer& w) { return derPrintf(w, "ebbn", 3, 5, 0); }, "0a0103 0101ff 010100 0500"},
      {"set", [](der::Writer& w) { return derPrintf(w, "[i]", 5); }, "3103020105"},
      {"context paren", [](der::Writer& w) { return derPrintf(w, "(i)", 3, 7); }, "a303020107"},
      {"times", [](der::Writer& w) { return derPrintf(w, "ug", "250101000000Z", "20250101000000Z"); },
       "170d3235303130313030303030305a 180f32303235303130313030303030305a"},
      {"raw", [](der::Writer& w) { return derPrintf(w, "{A}", "\x05\x00", 2); }, "30020500"},
  };
  for (const Case& c : cases) {
    std::string expected = c.hex;
    expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
    bool ok = false;
    EXPECT_EQ(Written(c.write, &ok), expected) << c.name;
    EXPECT_TRUE(ok) << c.name;
  }
}

TEST(DerWriter, LongLengthsAndGrowth) {
  std::string content200(197, 'x');  // 3 + 197 = 200 bytes of content
  std::string out = Written([&](der::Writer& w) {
    return derPrintf(w, "{o}", content200.data(), static_cast<int>(content200.size()));
  });
  EXPECT_EQ(out.substr(0, 6), "3081c8");
  std::string content300(296, 'x');
  out = Written([&](der::Writer& w) {
    return derPrintf(w, "{o}", content300.data(), static_cast<int>(content300.size()));
  });
  EXPECT_EQ(out.substr(0, 8), "3082012c");
  std::string bits(128, '\x33');
  out = Written([&](der::Writer& w) { return derPrintf(w, "B", bits.data(), 1024); });
  EXPECT_EQ(out.substr(0, 8), "03818100");
  // Output beyond the first allocation: 10000 bytes inside nested elements.
  std::string large(10000, 'y');
  out = Written([&](der::Writer& w) {
    return derPrintf(w, "{{o}i}", large.data(), static_cast<int>(large.size()), 9);
  });
  EXPECT_EQ(out.substr(0, 16), "3082271b30822714");
  EXPECT_EQ(out.size() / 2, 4u + 4u + 4u + 10000u + 3u);
}

TEST(DerWriter, FailingLettersReportFalse) {
  const int badFirst[] = {3, 1};
  const int badSecond[] = {1, 40};
  const int negative[] = {1, 2, -5};
  struct Case {
    const char* name;
    Write write;
  };
  const std::vector<Case> cases = {
      {"unknown letter", [](der::Writer& w) { return derPrintf(w, "q"); }},
      {"close without open", [](der::Writer& w) { return derPrintf(w, "}"); }},
      {"paren -1", [](der::Writer& w) { return derPrintf(w, "(", -1); }},
      {"negative tag", [](der::Writer& w) { return derPrintf(w, "ti", -3, 1); }},
      {"high tag", [](der::Writer& w) { return derPrintf(w, "ti", 200, 1); }},
      {"paren high tag", [](der::Writer& w) { return derPrintf(w, "(", 31); }},
      {"oid first arc", [&](der::Writer& w) { return derPrintf(w, "O", badFirst, 2); }},
      {"oid second arc", [&](der::Writer& w) { return derPrintf(w, "O", badSecond, 2); }},
      {"oid negative arc", [&](der::Writer& w) { return derPrintf(w, "O", negative, 3); }},
      {"oid one arc", [&](der::Writer& w) { return derPrintf(w, "O", badFirst, 1); }},
      {"hex length mismatch", [](der::Writer& w) { return derPrintf(w, "I", "0102", 3); }},
      {"hex non-digit", [](der::Writer& w) { return derPrintf(w, "I", "0G", 2); }},
      {"hex too long", [](der::Writer& w) {
         std::string digits(258, '1');
         return derPrintf(w, "I", digits.c_str(), 258);
       }},
      {"negative bits", [](der::Writer& w) { return derPrintf(w, "B", "a", -1); }},
      {"negative length", [](der::Writer& w) { return derPrintf(w, "o", "a", -1); }},
  };
  for (const Case& c : cases) {
    bool ok = true;
    Written(c.write, &ok);
    EXPECT_FALSE(ok) << c.name;
  }
  // What came before a failing letter stays written.
  bool ok = true;
  EXPECT_EQ(Written([](der::Writer& w) { return derPrintf(w, "iq", 1); }, &ok), "020101");
  EXPECT_FALSE(ok);
}

der::Cursor CursorOver(const std::string& bytes) {
  return der::Cursor(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(DerReader, ReadsWhatTheWriterWrote) {
  std::string a = FromHex("3003020101");
  der::Cursor ca = CursorOver(a);
  int value = 0;
  EXPECT_TRUE(derScanf(ca, "{i}", &value));
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(ca.empty());

  std::string b = FromHex("020200c8");
  der::Cursor cb = CursorOver(b);
  std::string hex;
  EXPECT_TRUE(derScanf(cb, "I", &hex));
  EXPECT_EQ(hex, "00C8");

  std::string c = FromHex("06092a864886f70d010101 0500 030304fff0 0c03616263 0201ff 0202ff7f");
  der::Cursor cc = CursorOver(c);
  std::vector<int> arcs;
  Bytes bits;
  int bitCount = 0;
  Bytes text;
  int minusOne = 0;
  int minus129 = 0;
  EXPECT_TRUE(derScanf(cc, "OnB8ii", &arcs, &bits, &bitCount, &text, &minusOne, &minus129));
  EXPECT_EQ(arcs, (std::vector<int>{1, 2, 840, 113549, 1, 1, 1}));
  EXPECT_EQ(bitCount, 12);
  EXPECT_EQ(ToHex(ToText(bits)), "fff0");
  EXPECT_EQ(ToText(text), "abc");
  EXPECT_EQ(minusOne, -1);
  EXPECT_EQ(minus129, -129);

  std::string d = FromHex("a0030201070101ff");
  der::Cursor cd = CursorOver(d);
  int tag = 0;
  uint8_t cls = 0;
  std::span<const uint8_t> whole;
  bool flag = false;
  EXPECT_TRUE(derScanf(cd, "t$b", &tag, &cls, &whole, &flag));
  EXPECT_EQ(tag, 0);
  EXPECT_EQ(cls, 0xA0);
  EXPECT_EQ(ToHex(std::string(whole.begin(), whole.end())), "a003020107");
  EXPECT_TRUE(flag);

  std::string t = FromHex("170d3235303130313030303030305a");
  der::Cursor ct = CursorOver(t);
  std::string time;
  EXPECT_TRUE(derScanf(ct, "u", &time));
  EXPECT_EQ(time, "250101000000Z");
}

TEST(DerReader, RefusesWhatDoesNotFit) {
  struct Case {
    std::string hex;
    const char* format;
  };
  const std::vector<Case> cases = {
      {"", "{"},
      {"3000", "{i"},
      {"010101", "b"},               // neither 00 nor FF
      {"0205 0102030405", "i"},      // more than 4 bytes
      {"0203 0102", "i"},            // content past the end
      {"30", "{"},                   // header cut
      {"3085 0000000001", "{"},      // five length bytes
      {"3084 80000000", "{"},        // beyond the bytes there are
      {"1f 8181818181 01", "x"},     // a high tag number
      {"1f 01 05", "x"},
      {"3080 0000", "{"},            // an indefinite length
      {"0600", "O"},                 // empty OID
      {"0601 78", "O"},              // first byte above 119
      {"0602 2a86", "O"},            // arc cut inside
      {"0302 0900", "B"},            // unused count 9
      {"3006 020101 020102", "{i}"},  // the element does not end where it is left
      {"020105", "}"},               // leaving what was not entered
      {"02 01 05", "q"},             // unknown letter
      {"02 01 05", "T"},
  };
  for (const Case& c : cases) {
    std::string bytes = FromHex(c.hex);
    der::Cursor cursor = CursorOver(bytes);
    // One output of each kind, in the order the letter takes them.
    Bytes out;
    int number = 0;
    bool flag = false;
    std::vector<int> arcs;
    bool ok = true;
    const size_t at = std::string_view(c.format).find_first_not_of('{');
    switch (at == std::string_view::npos ? '{' : c.format[at]) {
      case 'i': ok = derScanf(cursor, c.format, &number); break;
      case 'b': ok = derScanf(cursor, c.format, &flag); break;
      case 'O': ok = derScanf(cursor, c.format, &arcs); break;
      case 'B': ok = derScanf(cursor, c.format, &out, &number); break;
      default: ok = derScanf(cursor, c.format); break;
    }
    EXPECT_FALSE(ok) << c.hex << " " << c.format;
    // A failed call leaves the cursor where it stood.
    EXPECT_EQ(cursor.size(), bytes.size()) << c.hex << " " << c.format;
  }
  // An OID of more than 50 arcs.
  std::string many = "2a";
  for (int i = 0; i < 60; ++i) many += "01";
  std::string oid = FromHex("06" + ToHex(std::string(1, static_cast<char>(many.size() / 2))) + many);
  der::Cursor cursor = CursorOver(oid);
  std::vector<int> arcs;
  EXPECT_FALSE(derScanf(cursor, "O", &arcs));
}

// Every keyhold reader of outside DER gives the cursor's verdict: an
// indefinite length, more than four length bytes and a high tag number are
// refused everywhere; lengths the cursor reads are read everywhere.
TEST(DerReaders, AnswerAsTheCursorDoes) {
  struct Case {
    const char* hex;
    bool reads;      // one whole element filling the input
    bool signature;  // ... and that element is a SEQUENCE of two INTEGERs
  };
  const std::vector<Case> cases = {
      {"3080", false, false},                              // indefinite, empty
      {"3080 020105 0000", false, false},                  // indefinite, with end-of-contents
      {"3080 020101 020101 0000", false, false},
      {"3085 0000000003 020105", false, false},            // five length bytes
      {"3085 0000000006 020101 020101", false, false},
      {"3088 0000000000000003 020105", false, false},      // eight length bytes
      {"1f 03 020105", false, false},                      // a high tag number
      {"3004 020105", false, false},                       // contents cut
      {"3003 020105", true, false},
      {"3081 03 020105", true, false},                     // a long form the cursor reads
      {"3084 00000003 020105", true, false},
      {"3006 020101 020101", true, true},
      {"3081 06 020101 020101", true, true},
      {"3084 00000006 020101 020101", true, true},
  };
  for (const Case& c : cases) {
    const Bytes bytes = ToBytes(FromHex(c.hex));
    der::Cursor reference(bytes);
    der::Element element;
    EXPECT_EQ(reference.ReadElement(element) && reference.empty(), c.reads) << c.hex;

    std::vector<der::Element> elements;
    EXPECT_EQ(splitDerElements(bytes, elements), c.reads) << c.hex;

    der::Cursor whole(bytes);
    std::span<const uint8_t> read;
    EXPECT_EQ(derScanf(whole, "$", &read) && read.size() == bytes.size(), c.reads) << c.hex;
    der::Cursor skipped(bytes);
    EXPECT_EQ(derScanf(skipped, "x") && skipped.empty(), c.reads) << c.hex;

    EXPECT_EQ(sm2SignatureFromDer(bytes.data(), bytes.size()).has_value(), c.signature) << c.hex;
  }
}

TEST(DerElements, SplitAndBuild) {
  struct Case {
    std::string hex;
    bool ok;
    size_t count;
  };
  for (const Case& c : std::vector<Case>{{"", true, 0},
                                         {"3003020105", true, 1},
                                         {"30050201", false, 0},
                                         {"300302010502 0105", true, 2},
                                         {"04", false, 0},
                                         {"048100", true, 1},  // one length byte, as the cursor reads it
                                         {"0480", false, 0},   // an indefinite length
                                         {"0489 010203040506070809", false, 0},
                                         {"0485 0100000000", false, 0}}) {
    std::string hex = c.hex;
    hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
    Bytes bytes = ToBytes(FromHex(hex));
    std::vector<der::Element> elements;
    EXPECT_EQ(splitDerElements(bytes, elements), c.ok)
        << c.hex;
    if (c.ok) {
      EXPECT_EQ(elements.size(), c.count) << c.hex;
    }
  }
  std::vector<der::Element> one;
  Bytes seq = ToBytes(FromHex("3003020105"));
  ASSERT_TRUE(splitDerElements(seq, one));
  EXPECT_EQ(one[0].tag, 0x30);
  EXPECT_EQ(one[0].contents.size(), 3u);

  Bytes content(200, 0x11);
  Bytes built = buildDerElement(0x04, content);
  EXPECT_EQ(ToHex(std::string(built.begin(), built.begin() + 3)), "0481c8");
  EXPECT_EQ(built.size(), 203u);
  EXPECT_TRUE(buildDerElement(0x04, {}).empty());
  Bytes large(70000, 0);
  Bytes largeElement = buildDerElement(0x30, large);
  EXPECT_EQ(ToHex(std::string(largeElement.begin(), largeElement.begin() + 5)), "3083011170");
}

}  // namespace
}  // namespace keyhold
