// The DER writer against the cursor that reads it back and against OpenSSL,
// which parses what it writes.
#include "platform/der_cursor.h"
#include "platform/der_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "hex_bytes.h"
#include "test_support.h"

namespace {

using hexbytes::Bytes;
using hexbytes::FromHexBytes;
using hexbytes::Hex;

TEST(DerWriter, PrimitivesTakeTheirShortestEncoding) {
  struct Case {
    const char* name;
    void (*write)(der::Writer&);
    const char* hex;
  };
  const Case cases[] = {
      {"zero", [](der::Writer& w) { w.AddInteger(0); }, "020100"},
      {"127", [](der::Writer& w) { w.AddInteger(127); }, "02017f"},
      {"128", [](der::Writer& w) { w.AddInteger(128); }, "02020080"},
      {"-1", [](der::Writer& w) { w.AddInteger(-1); }, "0201ff"},
      {"-128", [](der::Writer& w) { w.AddInteger(-128); }, "020180"},
      {"-129", [](der::Writer& w) { w.AddInteger(-129); }, "0202ff7f"},
      {"int64 min", [](der::Writer& w) { w.AddInteger(INT64_MIN); }, "02088000000000000000"},
      {"enumerated", [](der::Writer& w) { w.AddInteger(3, 0x0A); }, "0a0103"},
      {"magnitude with top bit", [](der::Writer& w) { w.AddUnsignedInteger(FromHexBytes("0000ff01")); }, "020300ff01"},
      {"magnitude zero", [](der::Writer& w) { w.AddUnsignedInteger(FromHexBytes("0000")); }, "020100"},
      {"empty magnitude", [](der::Writer& w) { w.AddUnsignedInteger({}); }, "020100"},
      {"true", [](der::Writer& w) { w.AddBoolean(true); }, "0101ff"},
      {"null", [](der::Writer& w) { w.AddNull(); }, "0500"},
      {"rsaEncryption", [](der::Writer& w) {
         const std::uint64_t arcs[] = {1, 2, 840, 113549, 1, 1, 1};
         w.AddOid(arcs);
       }, "06092a864886f70d010101"},
      {"sm2 curve", [](der::Writer& w) {
         const std::uint64_t arcs[] = {1, 2, 156, 10197, 1, 301};
         w.AddOid(arcs);
       }, "06082a811ccf5501822d"},
      {"arc over 2.40", [](der::Writer& w) {
         const std::uint64_t arcs[] = {2, 999, 3};
         w.AddOid(arcs);
       }, "0603883703"},
      {"bit string of 10 bits", [](der::Writer& w) { w.AddBitString(FromHexBytes("ffff"), 10); }, "030306ffc0"},
      {"whole-byte bit string", [](der::Writer& w) { w.AddBitString(FromHexBytes("a5"), 8); }, "030200a5"},
      {"bit string of 12 bits", [](der::Writer& w) { w.AddBitString(FromHexBytes("ffff"), 12); }, "030304fff0"},
      {"empty bit string", [](der::Writer& w) { w.AddBitString({}, 0); }, "030100"},
      {"int32 min", [](der::Writer& w) { w.AddInteger(INT32_MIN); }, "020480000000"},
      {"integer contents as given", [](der::Writer& w) { w.Add(der::kTagInteger, FromHexBytes("00c8")); }, "020200c8"},
      {"empty contents", [](der::Writer& w) { w.Add(der::kTagInteger, {}); }, "0200"},
      {"false", [](der::Writer& w) { w.AddBoolean(false); }, "010100"},
      {"implicit [0] primitive", [](der::Writer& w) { w.Add(0x80, FromHexBytes("01")); }, "800101"},
      {"explicit [0]", [](der::Writer& w) {
         w.Open(0xA0);
         w.Add(der::kTagOctetString, FromHexBytes("abcd"));
         w.Close();
       }, "a0040402abcd"},
      {"set under [0] implicit", [](der::Writer& w) {
         w.Open(0xA0);
         w.AddInteger(5);
         w.Close();
       }, "a003020105"},
      {"sequence of int", [](der::Writer& w) {
         w.Open(der::kTagSequence);
         w.AddInteger(1);
         w.Close();
       }, "3003020101"},
      {"raw bytes inside", [](der::Writer& w) {
         w.Open(der::kTagSequence);
         w.AddRaw(FromHexBytes("abcd"));
         w.Close();
       }, "3002abcd"},
      {"string types", [](der::Writer& w) {
         for (const std::uint8_t tag : {0x13, 0x1C, 0x1E, 0x14, 0x16}) w.Add(tag, FromHexBytes("41"));
       }, "130141" "1c0141" "1e0141" "140141" "160141"},
      {"times", [](der::Writer& w) {
         const std::string utc = "250101000000Z", general = "20250101000000Z";
         w.Add(0x17, Bytes(utc.begin(), utc.end()));
         w.Add(0x18, Bytes(general.begin(), general.end()));
       }, "170d3235303130313030303030305a" "180f32303235303130313030303030305a"},
  };
  for (const Case& c : cases) {
    der::Writer writer;
    c.write(writer);
    EXPECT_TRUE(writer.ok()) << c.name;
    EXPECT_EQ(Hex(writer.bytes()), c.hex) << c.name;
  }
}

TEST(DerWriter, OidsReadBackThroughTheCursor) {
  const std::vector<std::vector<std::uint64_t>> oids = {
      {1, 2, 840, 113549, 1, 7, 2}, {0, 39}, {2, 5, 4, 3}, {2, 100, 0x7FFFFFFFFFFFFFFFull}, {1, 2, 156, 10197, 1, 401}};
  for (const auto& arcs : oids) {
    der::Writer writer;
    writer.AddOid(arcs);
    der::Cursor cursor(writer.bytes());
    der::Element element;
    ASSERT_TRUE(cursor.ReadElement(der::kTagOid, element));
    std::vector<std::uint64_t> back;
    ASSERT_TRUE(der::DecodeOid(element.contents, back));
    EXPECT_EQ(back, arcs);
  }
}

TEST(DerWriter, RefusalsAreStickyAndAddNothing) {
  struct Case {
    const char* name;
    void (*write)(der::Writer&);
  };
  const Case cases[] = {
      {"high tag number", [](der::Writer& w) { w.Add(0x1F, {}); }},
      {"high tag opened", [](der::Writer& w) { w.Open(0xBF); }},
      {"close with nothing open", [](der::Writer& w) { w.Close(); }},
      {"one arc", [](der::Writer& w) {
         const std::uint64_t arcs[] = {1};
         w.AddOid(arcs);
       }},
      {"first arc 3", [](der::Writer& w) {
         const std::uint64_t arcs[] = {3, 1};
         w.AddOid(arcs);
       }},
      {"second arc 40 under 1", [](der::Writer& w) {
         const std::uint64_t arcs[] = {1, 40};
         w.AddOid(arcs);
       }},
      {"bits beyond the bytes", [](der::Writer& w) { w.AddBitString(FromHexBytes("ff"), 9); }},
  };
  for (const Case& c : cases) {
    der::Writer writer;
    writer.AddNull();
    c.write(writer);
    EXPECT_FALSE(writer.ok()) << c.name;
    writer.AddBoolean(true);
    writer.Close();
    EXPECT_EQ(Hex(writer.bytes()), "0500") << c.name;
  }
}

// Nested elements whose lengths cross every length form, checked against
// the cursor and against openssl asn1parse.
TEST(DerWriter, NestedLengthsOfEveryFormParse) {
  REQUIRE_PEER(testsupport::HaveProgram("openssl"), "openssl");
  const std::size_t sizes[] = {0, 1, 127, 128, 255, 256, 65535, 65536, 70000};
  for (const std::size_t size : sizes) {
    der::Writer writer;
    writer.Open(der::kTagSequence & 0x1F);
    writer.Open(0x80);  // [0] IMPLICIT, constructed
    writer.Add(der::kTagOctetString, Bytes(size, 0x5A));
    writer.Close();
    writer.AddInteger(static_cast<std::int64_t>(size));
    writer.Close();
    ASSERT_TRUE(writer.ok());
    ASSERT_EQ(writer.openCount(), 0u);

    der::Cursor cursor(writer.bytes());
    der::Element outer;
    ASSERT_TRUE(cursor.ReadElement(der::kTagSequence, outer)) << size;
    EXPECT_TRUE(cursor.empty());
    std::vector<der::Element> children;
    ASSERT_TRUE(der::Children(outer, children));
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].tag, 0xA0);
    std::vector<der::Element> inner;
    ASSERT_TRUE(der::Children(children[0], inner));
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].contents.size(), size);

    testsupport::TempDir dir;
    const Bytes& der = writer.bytes();
    testsupport::WriteFile(dir / "x.der", std::string(der.begin(), der.end()));
    const auto parsed = testsupport::RunCommand("openssl asn1parse -inform DER -in " +
                                                testsupport::ShellQuote(dir / "x.der"), {}, true);
    EXPECT_EQ(parsed.exitCode, 0) << size << parsed.output;
    EXPECT_NE(parsed.output.find("OCTET STRING"), std::string::npos) << size;
    EXPECT_EQ(parsed.output.find("error"), std::string::npos) << size << parsed.output;
  }
}

// Every length form, whether Close widens the header afterwards or
// AddHeader writes it before the contents.
TEST(DerWriter, HeadersOfEachLengthForm) {
  struct Case {
    std::size_t contents;
    const char* header;
  };
  const Case cases[] = {{0, "3000"},       {127, "307f"},       {128, "308180"},           {200, "3081c8"},
                        {255, "3081ff"},   {256, "30820100"},   {300, "3082012c"},         {65535, "3082ffff"},
                        {65536, "3083010000"}, {70000, "3083011170"}, {16777216, "308401000000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    const Bytes contents(c.contents, 0x42);
    der::Writer closed;
    closed.Open(der::kTagSequence);
    closed.AddRaw(contents);
    closed.Close();
    ASSERT_TRUE(closed.complete());
    const Bytes& whole = closed.bytes();
    ASSERT_EQ(whole.size(), contents.size() + std::string(c.header).size() / 2);
    EXPECT_EQ(Hex(Bytes(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(c.contents))), c.header);
    EXPECT_TRUE(std::equal(contents.begin(), contents.end(), whole.end() - static_cast<std::ptrdiff_t>(c.contents)));

    der::Writer ahead;
    ahead.AddHeader(der::kTagSequence, c.contents);
    EXPECT_EQ(Hex(ahead.bytes()), c.header);
    EXPECT_EQ(der::Writer::HeaderSize(c.contents), ahead.bytes().size());
    ahead.AddRaw(contents);
    EXPECT_EQ(ahead.bytes(), whole);
  }
  der::Writer tooHigh;
  tooHigh.AddHeader(0x1F, 0);
  EXPECT_FALSE(tooHigh.ok());
  EXPECT_TRUE(tooHigh.bytes().empty());
}

// A PKCS#7-shaped structure with large nested contents, parsed by openssl.
TEST(DerWriter, SignedDataShapeParsesWithOpenssl) {
  REQUIRE_PEER(testsupport::HaveProgram("openssl"), "openssl");
  const std::uint64_t signedData[] = {1, 2, 840, 113549, 1, 7, 2};
  const std::uint64_t sm3[] = {1, 2, 156, 10197, 1, 401};
  Bytes payload(50000);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  der::Writer w;
  w.Open(der::kTagSequence);
  w.AddOid(signedData);
  w.Open(0xA0);
  w.Open(der::kTagSequence);
  w.AddInteger(1);
  w.Open(der::kTagSet);
  w.Open(der::kTagSequence);
  w.AddOid(sm3);
  w.AddNull();
  w.Close();
  w.Close();
  w.Open(der::kTagSequence);
  w.AddOid(signedData);
  w.Open(0xA0);
  w.Add(der::kTagOctetString, payload);
  w.Close();
  w.Close();
  w.Open(0xA0);
  w.AddNull();
  w.Close();
  w.Open(der::kTagSet);
  w.Open(der::kTagSequence);
  w.AddInteger(1);
  w.Add(der::kTagInteger, FromHexBytes("00c8"));
  w.Close();
  w.Close();
  w.Close();
  w.Close();
  w.Close();
  ASSERT_TRUE(w.complete());
  testsupport::TempDir dir;
  const Bytes& der = w.bytes();
  testsupport::WriteFile(dir / "out.der", std::string(der.begin(), der.end()));
  const auto parsed = testsupport::RunCommand("openssl asn1parse -inform DER -i -in " +
                                              testsupport::ShellQuote(dir / "out.der"), {}, true);
  ASSERT_EQ(parsed.exitCode, 0) << parsed.output;
  EXPECT_NE(parsed.output.find("pkcs7-signedData"), std::string::npos);
  EXPECT_NE(parsed.output.find("sm3"), std::string::npos);
  EXPECT_NE(parsed.output.find("OCTET STRING      [HEX DUMP]"), std::string::npos);
  EXPECT_NE(parsed.output.find("INTEGER           :C8"), std::string::npos);
  EXPECT_NE(parsed.output.find("cont [ 0 ]"), std::string::npos);
  // The outer element spans the whole output.
  const std::string first = "0:d=0  hl=4 l=" + std::to_string(der.size() - 4) + " cons: SEQUENCE";
  EXPECT_NE(parsed.output.find(first), std::string::npos) << parsed.output.substr(0, 200);
  EXPECT_EQ(parsed.output.find("Error"), std::string::npos);
}

TEST(DerWriter, TakeHandsOverAndStartsAfresh) {
  der::Writer writer;
  writer.Open(0x10);
  writer.AddNull();
  writer.Close();
  EXPECT_EQ(Hex(writer.Take()), "30020500");
  EXPECT_TRUE(writer.bytes().empty());
  writer.Close();
  EXPECT_FALSE(writer.ok());
  writer.Take();
  EXPECT_TRUE(writer.ok());
  EXPECT_EQ(writer.openCount(), 0u);
}

}  // namespace
