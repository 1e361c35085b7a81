// BER written again in definite form: hand-made elements at the edges of the
// rules (what is written, kept, refused), packages that openssl signed in DER
// and tests/support/cms_ber.py streamed coming back as openssl's DER byte for
// byte, and the written form's length against the input's.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/der_cursor.h"
#include "platform/der_definite.h"
#include "hex_bytes.h"
#include "test_support.h"

namespace {

using hexbytes::Bytes;
using hexbytes::FromHexBytes;
using hexbytes::Hex;

std::string Repeat(const std::string& text, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

// Hex of `inner` (hex, under 128 bytes in the end) inside `count` elements
// `tag` of definite length.
std::string NestDefinite(const std::string& tag, std::string inner, std::size_t count) {
  std::erase(inner, ' ');
  for (std::size_t i = 0; i < count; ++i) inner = tag + testsupport::ToHex(std::string(1, static_cast<char>(inner.size() / 2))) + inner;
  return inner;
}

der::Treatment WalkAll(const der::Element&, std::span<const der::Place>) { return der::Treatment::kWalk; }

// Keeps what stands under [1] anywhere, refuses a BOOLEAN in the second
// place of the outermost element.
der::Treatment Picky(const der::Element& element, std::span<const der::Place> place) {
  if (place.size() == 2 && place[1].index == 1 && element.tag == 0x01) return der::Treatment::kRefuse;
  return element.tag == 0xA1 ? der::Treatment::kKeep : der::Treatment::kWalk;
}

TEST(DefiniteForm, Table) {
  struct Case {
    const char* name;
    std::string hex;
    std::string written;  // "=": unchanged; "refused"
  };
  const std::size_t most = der::kMaxBerDepth;
  const Case cases[] = {
      {"DER", "3008 020105 a1030101ff", "="},
      {"DER with a long form that is not needed", "3081 03 020105", "="},
      {"indefinite sequence", "3080 020105 0000", "3003020105"},
      {"nested indefinite", "3080 3080 0500 0000 020101 0000", "3007 3002 0500 020101"},
      {"string of indefinite length", "3080 2480 040161 2480 040162 0000 0000 0000", "3004 04026162"},
      {"string of definite length", "3007 2405 040161 0400", "3003 040161"},
      {"string with no segments", "3080 2480 0000 0000", "3002 0400"},
      {"a walked definite element gets the fewest length octets", "3080 3081 03 020105 0000", "3005 3003 020105"},
      {"a primitive stays as it stands", "3080 0481 01 61 0000", "3004 04810161"},
      {"a kept element stays as it stands", "3080 a180 2480 040161 0000 0000 2480 040162 0000 0000",
       "300e a180 2480 040161 0000 0000 040162"},
      {"a kept element alone needs no writing", "300a a180 2480 0000 0000 0500", "="},
      {"a refused element refuses the whole", "3080 020101 0101ff 0000", "refused"},
      {"a refused element in DER too", "3006 020101 0101ff", "refused"},
      {"32 indefinite lengths open", Repeat("3080", most) + Repeat("0000", most),
       NestDefinite("30", "", most)},
      {"33 indefinite lengths open", Repeat("3080", most + 1) + Repeat("0000", most + 1), "refused"},
      {"32 strings of definite length", "3080" + NestDefinite("24", "040161", most) + "0000", "3003 040161"},
      {"33 strings of definite length", "3080" + NestDefinite("24", "040161", most + 1) + "0000", "refused"},
      {"below 32 elements kept whole", NestDefinite("30", "2480 040161 0000", most), "="},
      {"below 32 elements kept whole, above written",
       "3080" + NestDefinite("30", "2480 040161 0000", most) + "0000",
       ("30" + testsupport::ToHex(std::string(1, static_cast<char>(2 * most + 7))) +
        NestDefinite("30", "2480 040161 0000", most))},
      {"bytes after the element", "3003020105 00", "refused"},
      {"unterminated", "3080 020105", "refused"},
      {"indefinite length on a primitive", "3080 0480 61 0000 0000", "refused"},
      {"segment of another type", "3080 2480 0c0161 0000 0000", "refused"},
      {"definite children that do not fill their parent", "3080 3004 020105 00 0000", "refused"},
      {"empty", "", "refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = FromHexBytes(c.hex);
    Bytes out{0x99};
    const der::Definite result = der::DefiniteForm(bytes, Picky, out);
    if (c.written == "refused") {
      EXPECT_EQ(result, der::Definite::kRefused);
    } else if (c.written == "=") {
      EXPECT_EQ(result, der::Definite::kUnchanged);
      EXPECT_EQ(Hex(out), "99");
    } else {
      ASSERT_EQ(result, der::Definite::kWritten);
      EXPECT_EQ(Hex(out), Hex(FromHexBytes(c.written)));
      // Written once, it needs no writing again.
      Bytes again;
      EXPECT_EQ(der::DefiniteForm(out, Picky, again), der::Definite::kUnchanged);
    }
  }
}

// Elements of 64 KiB or more grow by a length octet when their indefinite
// length is written: with 32 such lengths open around each, the written form
// still stays within 1/256 of the input.
TEST(DefiniteForm, WrittenFormStaysNearTheInputsLength) {
  const std::size_t blocks = 8;
  const std::string block(65536, 'a');
  const std::string header("\x04\x83\x01\x00\x00", 5);
  std::string wrapped = header + block;
  for (std::size_t i = 1; i < der::kMaxBerDepth; ++i) wrapped = "\x30\x80" + wrapped + std::string(2, '\0');
  std::string input = "\x30\x80";
  for (std::size_t i = 0; i < blocks; ++i) input += wrapped;
  input += std::string(2, '\0');
  const Bytes bytes(input.begin(), input.end());
  Bytes out;
  ASSERT_EQ(der::DefiniteForm(bytes, WalkAll, out), der::Definite::kWritten);
  EXPECT_GT(out.size(), bytes.size());
  EXPECT_LE(out.size(), bytes.size() + bytes.size() / 256);
  // Each length around a block, and the outermost one, took 5 octets where
  // the indefinite one took 4.
  EXPECT_EQ(out.size() - bytes.size(), blocks * (der::kMaxBerDepth - 1) + 1);
}

// openssl's DER packages (attached and detached, with a second certificate) through
// cms_ber.py in several forms come back as they were.
TEST(DefiniteForm, StreamedPackagesComeBackAsOpensslsDer) {
  REQUIRE_PEER(testsupport::HaveProgram("openssl") && testsupport::HaveProgram("python3"), "openssl, python3");
  testsupport::TempDir dir;
  std::string content;
  for (int i = 0; content.size() < 5000; ++i) content += "streamed line " + std::to_string(i) + "\n";
  testsupport::WriteFile(dir / "content", content);
  const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=streamer -days 2 -keyout " +
                           testsupport::ShellQuote(dir / "key.pem") + " -out " + testsupport::ShellQuote(dir / "cert.pem");
  ASSERT_EQ(testsupport::RunCommand(make + " 2>/dev/null").exitCode, 0);
  const std::string other = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=other -days 2 -keyout " +
                            testsupport::ShellQuote(dir / "other.key") + " -out " + testsupport::ShellQuote(dir / "other.pem");
  ASSERT_EQ(testsupport::RunCommand(other + " 2>/dev/null").exitCode, 0);
  for (const std::string mode : {" -nodetach", ""}) {
    const auto signedPackage = testsupport::RunCommand(
        "openssl cms -sign -binary" + mode + " -signer " + testsupport::ShellQuote(dir / "cert.pem") + " -inkey " +
        testsupport::ShellQuote(dir / "key.pem") + " -certfile " + testsupport::ShellQuote(dir / "other.pem") + " -in " +
        testsupport::ShellQuote(dir / "content") + " -outform DER");
    ASSERT_EQ(signedPackage.exitCode, 0);
    const Bytes der(signedPackage.output.begin(), signedPackage.output.end());
    Bytes out;
    EXPECT_EQ(der::DefiniteForm(der, WalkAll, out), der::Definite::kUnchanged) << mode;
    for (const std::string options : {"--chunk 1", "--chunk 7", "--chunk 4096", "--nest 27", "--nest 32 --definite"}) {
      SCOPED_TRACE(mode + " " + options);
      const auto streamed = testsupport::RunCommand(
          "python3 " + testsupport::ShellQuote(testsupport::SourceDir() + "/tests/support/cms_ber.py") + " " + options,
          signedPackage.output);
      ASSERT_EQ(streamed.exitCode, 0);
      const Bytes ber(streamed.output.begin(), streamed.output.end());
      ASSERT_NE(ber, der);
      ASSERT_EQ(der::DefiniteForm(ber, WalkAll, out), der::Definite::kWritten);
      EXPECT_TRUE(out == der);
    }
  }
}

}  // namespace
