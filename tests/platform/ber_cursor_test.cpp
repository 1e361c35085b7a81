// The cursor under BER rules, the joining of constructed strings and the DER
// check, on hand-made elements at the edges of their rules and on what
// `openssl cms -sign` writes streamed (BER) and not (DER).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/der_cursor.h"
#include "platform/der_strict.h"
#include "hex_bytes.h"
#include "test_support.h"

namespace {

using hexbytes::Bytes;
using hexbytes::FromHexBytes;
using hexbytes::Hex;

std::string Repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// Hex of `inner` (hex) inside `count` constructed strings of definite length.
std::string NestDefinite(std::string inner, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    inner = "24" + testsupport::ToHex(std::string(1, static_cast<char>(inner.size() / 2))) + inner;
  }
  return inner;
}

TEST(BerCursor, ElementFramingTable) {
  struct Case {
    const char* name;
    std::string hex;
    const char* contents;  // null: refused
    bool indefinite;
    const char* rest;
  };
  const std::string deepest = Repeat("3080", static_cast<int>(der::kMaxBerDepth)) + Repeat("0000", static_cast<int>(der::kMaxBerDepth));
  const std::string tooDeep = Repeat("3080", static_cast<int>(der::kMaxBerDepth) + 1) + Repeat("0000", static_cast<int>(der::kMaxBerDepth) + 1);
  const std::string deepestContents = deepest.substr(4, deepest.size() - 8);
  const Case cases[] = {
      {"definite as under DER", "3003020105", "020105", false, ""},
      {"indefinite sequence", "3080 020105 0000", "020105", true, ""},
      {"empty indefinite", "a0800000", "", true, ""},
      {"nested indefinite", "3080 3080 020100 0000 0000", "3080020100 0000", true, ""},
      {"zeros inside a definite child", "3080 04020000 0000", "04020000", true, ""},
      {"element then more", "3080 0500 0000 0500", "0500", true, "0500"},
      {"constructed octet string", "2480 040161 0000", "040161", true, ""},
      {"32 open at once", deepest, deepestContents.c_str(), true, ""},
      {"indefinite on a primitive", "0480 abcd 0000", nullptr, false, nullptr},
      {"indefinite on a primitive inside", "3080 0480 00 0000 0000", nullptr, false, nullptr},
      {"unterminated", "3080 020105", nullptr, false, nullptr},
      {"unterminated inside", "3080 3080 020105 0000", nullptr, false, nullptr},
      {"header only", "3080", nullptr, false, nullptr},
      {"end-of-contents is no element", "0000", nullptr, false, nullptr},
      {"end-of-contents with a length", "3080 000100 0000", nullptr, false, nullptr},
      {"child length past the end", "3080 0405 ab 0000", nullptr, false, nullptr},
      {"child length far past the end", "3080 0484 7fffffff 0000", nullptr, false, nullptr},
      {"half an end-of-contents", "3080 0500 00", nullptr, false, nullptr},
      {"33 open at once", tooDeep, nullptr, false, nullptr},
      {"high tag number inside", "3080 1f8148 00 0000", nullptr, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = FromHexBytes(c.hex);
    der::Cursor cursor(bytes, der::Rules::kBer);
    der::Element element;
    if (c.contents == nullptr) {
      EXPECT_FALSE(cursor.ReadElement(element));
      EXPECT_EQ(cursor.size(), bytes.size());  // a refused read moves nothing
      continue;
    }
    ASSERT_TRUE(cursor.ReadElement(element));
    std::string contents = c.contents;
    std::erase(contents, ' ');
    EXPECT_EQ(Hex(element.contents), contents);
    EXPECT_EQ(element.indefinite, c.indefinite);
    EXPECT_EQ(Hex(element.whole) + Hex(cursor.rest()), Hex(bytes));
    EXPECT_EQ(Hex(cursor.rest()), c.rest);
    EXPECT_EQ(element.headerSize(), 2u);
    // DER refuses every indefinite length.
    der::Cursor strict(bytes);
    der::Element ignored;
    EXPECT_EQ(strict.ReadElement(ignored), !c.indefinite);
  }
}

TEST(BerCursor, ChildrenOfIndefiniteElements) {
  const Bytes bytes = FromHexBytes("3080 020101 3080 0500 0000 a0030201ff 0000");
  der::Cursor cursor(bytes, der::Rules::kBer);
  der::Element outer;
  ASSERT_TRUE(cursor.ReadElement(der::kTagSequence, outer));
  std::vector<der::Element> children;
  ASSERT_TRUE(der::Children(outer, children, der::Rules::kBer));
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(Hex(children[1].whole), "308005000000");
  EXPECT_TRUE(children[1].indefinite);
  std::vector<der::Element> inner;
  ASSERT_TRUE(der::Children(children[1], inner, der::Rules::kBer));
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].tag, der::kTagNull);
  // Read by DER, the members of indefinite length are refused.
  EXPECT_FALSE(der::Children(outer, children));
}

TEST(BerCursor, StringValueTable) {
  struct Case {
    const char* name;
    std::string hex;
    const char* value;  // null: refused
    std::uint8_t type = der::kTagOctetString;
  };
  const int most = static_cast<int>(der::kMaxBerDepth);
  const Case cases[] = {
      {"primitive", "0403616263", "616263"},
      {"empty primitive", "0400", ""},
      {"indefinite segments", "2480 04026162 040163 0000", "616263"},
      {"definite segments", "2407 04026162 040163", "616263"},
      {"nested segments", "2480 040161 2480 040162 0000 2403 040163 0000", "616263"},
      {"no segments", "24800000", ""},
      {"character string", "2c80 0c026869 0000", "6869", 0x0C},
      {"32 strings of indefinite length", Repeat("2480", most) + "040161" + Repeat("0000", most), "61"},
      {"33 strings of indefinite length", Repeat("2480", most + 1) + "040161" + Repeat("0000", most + 1), nullptr},
      {"32 strings of definite length", NestDefinite("040161", der::kMaxBerDepth), "61"},
      {"33 strings of definite length", NestDefinite("040161", der::kMaxBerDepth + 1), nullptr},
      {"segment of another type", "2480 0c0161 0000", nullptr},
      {"another type", "0c0161", nullptr},
      {"sequence", "3003040161", nullptr},
      {"segment cut short", "2480 0405 61 0000", nullptr},
      {"bit strings are not joined", "0302 0061", nullptr, der::kTagBitString},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = FromHexBytes(c.hex);
    der::Cursor cursor(bytes, der::Rules::kBer);
    der::Element element;
    std::vector<std::uint8_t> value{0x99};
    if (!cursor.ReadElement(element)) {
      EXPECT_EQ(c.value, nullptr) << "the cursor refuses it";
      continue;
    }
    EXPECT_EQ(der::StringValue(element, c.type, value), c.value != nullptr);
    if (c.value != nullptr) {
      EXPECT_EQ(Hex(value), c.value);
    }
  }
}

TEST(DerStrict, Table) {
  const struct {
    const char* name;
    const char* hex;
    bool der;
  } cases[] = {
      {"sequence", "3003020105", true},
      {"run of two", "05000500", true},
      {"long form where needed", "0481 80" "00", false},  // cut: 128 contents bytes missing
      {"long form not needed", "048101ff", false},
      {"two length bytes for one", "04820080" "00", false},
      {"indefinite", "3080 0500 0000", false},
      {"constructed octet string", "2403 040161", false},
      {"constructed printable string", "3303 130161", false},
      {"constructed context element", "a0030201ff", true},
      {"boolean true", "0101ff", true},
      {"boolean one", "010101", false},
      {"boolean of two bytes", "01020000", false},
      {"set of in order", "3106 020101 020102", true},
      {"set of in order, shorter first", "3107 020101 02020100", true},
      {"set of out of order", "3106 020102 020101", false},
      {"set of different members", "3106 0101ff 020101", true},
      {"nested fault", "3005 048101ff", false},
      {"nested set out of order", "3008 3106 020102 020101", false},
      {"end-of-contents", "0000", false},
      {"empty", "", false},
      {"trailing byte", "050000", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(der::IsDer(FromHexBytes(c.hex)), c.der);
  }
  // A long form that is needed.
  Bytes needed = FromHexBytes("048180");
  needed.resize(needed.size() + 128, 0x41);
  EXPECT_TRUE(der::IsDer(needed));
  needed[1] = 0x82;
  needed.insert(needed.begin() + 2, 0x00);
  EXPECT_FALSE(der::IsDer(needed));
}

// What openssl streams is BER that joins back into the content; what it
// writes otherwise is DER.
TEST(BerCursor, ReadsWhatOpensslStreams) {
  REQUIRE_PEER(testsupport::HaveProgram("openssl"), "openssl");
  testsupport::TempDir dir;
  std::string content;
  for (int i = 0; content.size() < 20000; ++i) content += "streamed line " + std::to_string(i) + "\n";
  testsupport::WriteFile(dir / "content", content);
  const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=streamer -days 2 -keyout " +
                           testsupport::ShellQuote(dir / "key.pem") + " -out " + testsupport::ShellQuote(dir / "cert.pem");
  ASSERT_EQ(testsupport::RunCommand(make + " 2>/dev/null").exitCode, 0);
  const std::string sign = "openssl cms -sign -binary -nodetach -signer " + testsupport::ShellQuote(dir / "cert.pem") +
                           " -inkey " + testsupport::ShellQuote(dir / "key.pem") + " -in " +
                           testsupport::ShellQuote(dir / "content") + " -outform DER";
  for (const bool streamed : {true, false}) {
    SCOPED_TRACE(streamed ? "streamed" : "not streamed");
    const auto made = testsupport::RunCommand(sign + (streamed ? " -stream" : ""));
    ASSERT_EQ(made.exitCode, 0);
    const Bytes package(made.output.begin(), made.output.end());
    EXPECT_EQ(der::IsDer(package), !streamed);
    // ContentInfo / [0] / SignedData / encapContentInfo / [0] / OCTET STRING.
    der::Cursor cursor(package, der::Rules::kBer);
    der::Element element;
    ASSERT_TRUE(cursor.ReadElement(der::kTagSequence, element));
    EXPECT_TRUE(cursor.empty());
    EXPECT_EQ(element.indefinite, streamed);
    std::vector<der::Element> children;
    for (const std::size_t at : {1, 0, 2, 1, 0}) {
      ASSERT_TRUE(der::Children(element, children, der::Rules::kBer));
      ASSERT_LT(at, children.size());
      element = children[at];
    }
    std::vector<std::uint8_t> value;
    ASSERT_TRUE(der::StringValue(element, der::kTagOctetString, value));
    EXPECT_EQ(std::string(value.begin(), value.end()), content);
    EXPECT_EQ(element.constructed(), streamed);
  }
}

}  // namespace
