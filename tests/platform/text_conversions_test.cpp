#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <random>
#include <vector>

#include "platform/code_page.h"
#include "platform/code_page_text.h"
#include "platform/hex_text.h"
#include "platform/os_version.h"
#include "platform/percent_coding.h"
#include "platform/split_wide.h"
#include "test_support.h"

using namespace testsupport;

namespace {

// Random UTF-8 texts of code points from every plane, NUL included.
std::string RandomText(std::mt19937& random) {
  std::u16string wide;
  size_t length = random() % 12;
  for (size_t i = 0; i < length; ++i) {
    switch (random() % 5) {
      case 0: wide.push_back(static_cast<char16_t>(random() % 0x80)); break;
      case 1: wide.push_back(static_cast<char16_t>(0x80 + random() % 0x780)); break;
      case 2: wide.push_back(static_cast<char16_t>(0x4E00 + random() % 0x5000)); break;
      case 3: wide += u"\U0001F600"; break;
      default: wide.push_back(u" %+&=/?#"[random() % 8]); break;
    }
  }
  std::string text;
  platform::Utf16ToMultiByte(CP_UTF8, wide, text);
  return text;
}

std::string JsonString(const std::string& utf8) {
  // Hex-escape everything, then let node turn the bytes back into a string.
  return "\"" + ToHex(utf8) + "\"";
}

}  // namespace

TEST(UrlCoding, EncodeTwiceMatchesEncodeUriComponentTwiceAndFourTimes) {
  std::mt19937 random(11);
  std::vector<std::string> texts = {"", " ", "/", "~", "a b", std::string("nul\0x", 5),
                                    "\xE4\xB8\xAD\xE6\x96\x87", "!*'()-_.~", "%41+"};
  for (int i = 0; i < 200; ++i) texts.push_back(RandomText(random));
  std::string input = "[";
  std::string ours;
  for (size_t i = 0; i < texts.size(); ++i) {
    input += (i ? "," : "") + JsonString(texts[i]);
    // Four times over, appended behind what a text already holds.
    std::string four = "held";
    platform::UrlEncodeTwiceAppend(texts[i], four, 2);
    EXPECT_EQ(four.size(), 4 + platform::UrlEncodedTwiceSize(texts[i], 2));
    ours += platform::UrlEncodeTwice(texts[i]) + " " + four.substr(4) + "\n";
  }
  input += "]";
  auto node = RunCommand(
      "node -e " + ShellQuote(
          "const a=JSON.parse(require('fs').readFileSync(0,'utf8'));"
          "let out='';for(const h of a){const s=Buffer.from(h,'hex').toString('utf8');"
          "const e=encodeURIComponent(encodeURIComponent(s));"
          "if(decodeURIComponent(decodeURIComponent(e))!==s) throw new Error('round trip');"
          "out+=e+' '+encodeURIComponent(encodeURIComponent(e))+'\\n';}process.stdout.write(out);"),
      input);
  ASSERT_EQ(node.exitCode, 0);
  EXPECT_EQ(ours, node.output);
  for (const auto& text : texts) EXPECT_EQ(platform::UrlDecodeTwice(platform::UrlEncodeTwice(text)), text);
}

TEST(UrlCoding, EncodeTwiceOfBinaryBytesMatchesPythonQuote) {
  // Every byte value, and lengths around the end of the output, where whole
  // table entries no longer fit: random bytes, zero bytes, runs of letters.
  std::mt19937 random(12);
  std::vector<std::string> texts;
  std::string every;
  for (int c = 0; c < 256; ++c) every.push_back(static_cast<char>(c));
  texts.push_back(every);
  for (size_t length = 1; length <= 24; ++length) {
    std::string bytes;
    for (size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>(random()));
    texts.push_back(bytes);
    texts.push_back(std::string(length, '\0'));
    texts.push_back(std::string(length, 'a') + std::string(1, static_cast<char>(0xFF)));
    texts.push_back(std::string(1, '/') + std::string(length, 'Z'));
  }
  std::string big;
  for (int i = 0; i < 100000; ++i) big.push_back(static_cast<char>(random() % 3 == 0 ? 'x' : random()));
  texts.push_back(big);

  std::string input;
  std::string ours;
  for (const std::string& text : texts) {
    input += ToHex(text) + "\n";
    std::string four = "held";
    platform::UrlEncodeTwiceAppend(text, four, 2);
    EXPECT_EQ(platform::UrlEncodedTwiceSize(text), platform::UrlEncodeTwice(text).size());
    ours += platform::UrlEncodeTwice(text) + " " + four.substr(4) + "\n";
  }
  const auto python = RunCommand(
      "python3 -c " + ShellQuote("import sys\n"
                                 "from urllib.parse import quote\n"
                                 "q = lambda b: quote(b, safe=\"!*'()\")\n"
                                 "for line in sys.stdin:\n"
                                 "    twice = q(q(bytes.fromhex(line.strip())))\n"
                                 "    sys.stdout.write(twice + ' ' + q(q(twice)) + '\\n')\n"),
      input);
  ASSERT_EQ(python.exitCode, 0);
  EXPECT_TRUE(ours == python.output);
  for (const auto& text : texts) EXPECT_TRUE(platform::UrlDecodeTwice(platform::UrlEncodeTwice(text)) == text);
}

TEST(UrlCoding, DecodingRules) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"%41", "A"},       {"+", "+"},          {"%2541", "%41"},   {"a%20b", "a b"},
      {"%", "%"},         {"%4", "%4"},        {"ab%", "ab%"},     {"%%41", "%A"},
      {"%G1", "\x01"},    {"%zz", "S"},        {"%4-", "%4-"},     {"%00x", std::string("\0x", 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::UrlDecode(c.in), c.out) << c.in;
  EXPECT_EQ(platform::UrlDecodeTwice("%2541"), "A");
  EXPECT_EQ(platform::UrlEncode(" /~"), "%20%2F~");
  EXPECT_EQ(platform::UrlEncodeTwice(" "), "%2520");
  EXPECT_EQ(platform::HexDigitValue('z', platform::HexLetters::kAToZ), 35);
  EXPECT_EQ(platform::HexDigitValue('%', platform::HexLetters::kAToZ), -1);
  EXPECT_EQ(platform::HexDigitOf(11, platform::HexCase::kUpper), 'B');
}

// Decoding twice in place, as a request body's value is decoded: each case
// stands at the start, at every place within the eight-byte steps of the
// scanner (after escapes have shifted the text, and before), and at the very
// end, where an escape may lack its digits.
TEST(UrlCoding, DecodingTwiceAtEveryPlaceOfTheText) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"%", "%"},          {"%4", "%4"},        {"%zz", "S"},        {"+", "+"},
      {"%4a%4A", "JJ"},    {"%254a%254A", "JJ"}, {"%25", "%"},       {"%252", "%2"},
      {"%2541", "A"},      {"%25%34%31", "A"},  {"%%41", "%A"},      {"%25zz", "S"},
      {"%2525", "%"},      {"%25%2541", "%A"},  {"%2G41", "041"},
      {"%25G1", "\x01"},  {"%25-1", "%-1"},    {"%2500", std::string(1, '\0')},
  };
  for (const auto& one : cases) {
    for (size_t escapes : {0, 3}) {
      for (size_t plain = 0; plain <= 17; ++plain) {
        std::string before;
        for (size_t i = 0; i < escapes; ++i) before += "%2541";
        before += std::string(plain, 'x');
        const std::string decodedBefore = std::string(escapes, 'A') + std::string(plain, 'x');
        for (const bool atEnd : {false, true}) {
          const std::string after = atEnd ? "" : "-%2541%2541%2541 tail";
          const std::string want = decodedBefore + one.out + (atEnd ? "" : "-AAA tail");
          std::string text = "k=" + before + one.in + after + "&next=1";
          platform::UrlDecodeTwiceInPlace(text, 2, before.size() + one.in.size() + after.size());
          EXPECT_EQ(text, want) << one.in << " after " << before << (atEnd ? " at the end" : "");
          EXPECT_EQ(platform::UrlDecodeTwice(before + one.in + after), want);
          EXPECT_EQ(platform::UrlDecode(platform::UrlDecode(before + one.in + after)), want);
        }
      }
    }
  }
}

// Long values decode 64 bytes at a step where the processor allows, and
// fall back to the byte-wise decoder for any step with a "%" that does not
// start "%25" and two digits; escapes run across the steps' borders. Texts
// made of the shapes that matter, at every offset from the start of a step
// and from a value's place in a larger text, decode exactly as decoding once
// applied twice does.
TEST(UrlCoding, DecodingTwiceLongTextsAsDecodingOnceTwice) {
  const char* const pieces[] = {"%25AB", "%2500", "%25ff", "%25zz", "%25G1", "%25-1", "%25%", "%2541%25",
                                "%41", "%%41", "%", "%2", "%25", "%2G41", "%25%34%31", "\xC3\xA9", "x", "+",
                                "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_.~!*'()"};
  std::mt19937 random(11);
  std::vector<std::string> values;
  // Only the common shape, shifted across a step's 64 bytes and its end.
  for (size_t shift = 0; shift <= 70; ++shift) {
    std::string value(shift, 'q');
    for (int i = 0; i < 40; ++i) value += (i % 3 == 0) ? "%25aB" : (i % 3 == 1) ? "%25Zz" : "%2500-";
    values.push_back(value);
    values.push_back(value + "%");
    values.push_back(value + "%25A");
  }
  // Mixed shapes, the irregular ones rare or dense.
  for (int i = 0; i < 3000; ++i) {
    std::string value;
    const size_t target = random() % 400;
    const unsigned common = 1 + random() % 20;
    while (value.size() < target) {
      const size_t pick = random() % (std::size(pieces) + common);
      if (pick >= std::size(pieces)) {
        value += "%25";
        value.push_back("0123456789ABCDEFabcdefXYZxyz"[random() % 28]);
        value.push_back("0123456789ABCDEFabcdef"[random() % 22]);
      } else if (pick == std::size(pieces) - 1) {
        value.append(pieces[pick], random() % std::strlen(pieces[pick]));
      } else {
        value += pieces[pick];
      }
    }
    values.push_back(value);
  }
  for (const std::string& value : values) {
    const std::string want = platform::UrlDecode(platform::UrlDecode(value));
    EXPECT_TRUE(platform::UrlDecodeTwice(value) == want) << value;
    for (const size_t before : {size_t{2}, size_t{63}}) {
      std::string text = std::string(before, '=') + value + "&tail%2541";
      platform::UrlDecodeTwiceInPlace(text, before, value.size());
      EXPECT_TRUE(text == want) << before << " before " << value;
    }
  }
}

TEST(TextConversions, CodePagesAgainstIconv) {
  const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87-\xE2\x82\xAC";
  std::string gbk;
  ASSERT_TRUE(platform::Utf8ToGbk(utf8, gbk));
  EXPECT_EQ(gbk, RunCommand("iconv -f UTF-8 -t GBK", utf8).output);
  // Characters GBK lacks become "?".
  ASSERT_TRUE(platform::Utf8ToGbk("\xD7\x90x", gbk));
  EXPECT_EQ(gbk, "?x");
  // ANSI follows the process-wide page; the input ends at its first zero.
  platform::SetAnsiCodePage(936);
  std::string ansi = "unchanged";
  ASSERT_TRUE(platform::Utf8ToAnsi(std::string("\xE4\xB8\xAD\0tail", 7), ansi));
  EXPECT_EQ(ToHex(ansi), "d6d0");
  std::string back;
  ASSERT_TRUE(platform::AnsiToUtf8(ansi, back));
  EXPECT_EQ(back, "\xE4\xB8\xAD");
  std::string same = "\xE4\xB8\xAD";
  ASSERT_TRUE(platform::Utf8ToAnsi(same, same));
  EXPECT_EQ(ToHex(same), "d6d0");
  platform::SetAnsiCodePage(65001);
  // Wide texts.
  std::u16string wide;
  ASSERT_TRUE(platform::Utf8ToWide("a\xF0\x9F\x98\x80", wide));
  EXPECT_EQ(wide, u"a\U0001F600");
  std::string narrow;
  ASSERT_TRUE(platform::WideToUtf8(std::u16string(u"x\0y", 3), narrow));
  EXPECT_EQ(narrow, "x");
  ASSERT_TRUE(platform::Utf8ToWide("", wide));
  EXPECT_TRUE(wide.empty());
}

TEST(TextConversions, SplitWideAndOsClass) {
  std::list<std::u16string> pieces;
  platform::SplitWide(u"|a||b|", u'|', pieces);
  EXPECT_EQ(pieces, (std::list<std::u16string>{u"a", u"b"}));
  pieces.clear();
  platform::SplitWide(u"", u'|', pieces);
  EXPECT_TRUE(pieces.empty());
  platform::SplitWide(u"abc", u'|', pieces);
  EXPECT_EQ(pieces, std::list<std::u16string>{u"abc"});
  EXPECT_EQ(platform::OsVersionClass(), 1);
  {
    const testsupport::ScopedEnvironmentValue system("CORVANE_OS_VERSION_CLASS", "-1");
    EXPECT_EQ(platform::OsVersionClass(), -1);
  }
  EXPECT_EQ(platform::OsVersionClass(), 1);
}

// A value decoded in place out of a larger text (a request body): whatever
// stands before it goes, and escapes are found wherever they fall, across the
// scanner's 64 KiB steps too. Python's unquote, applied twice, is the judge
// (the values hold only escapes of two hexadecimal digits).
TEST(UrlCoding, DecodingTwiceInPlaceAgreesWithPythonUnquote) {
  std::mt19937 random(3);
  std::string value;
  for (size_t at : {size_t{0}, size_t{65533}, size_t{65534}, size_t{65535}, size_t{65536}, size_t{131071}}) {
    while (value.size() < at) value.push_back("abcXYZ09-_.+"[random() % 12]);
    value += (random() % 2) ? "%2541" : "%20";
  }
  value += "%";  // a lone sign at the end stays
  const struct {
    std::string before;
    std::string value;
  } cases[] = {{"", value}, {"head=PlainText=", value}, {"k=", "%25%32%35%34%31"}, {"k=", "plain text"}};
  for (const auto& one : cases) {
    const auto python = RunCommand(
        "python3 -c " + ShellQuote("import sys,urllib.parse as u; d=sys.stdin.buffer.read();"
                                   "sys.stdout.buffer.write(u.unquote_to_bytes(u.unquote_to_bytes(d)))"),
        one.value);
    ASSERT_EQ(python.exitCode, 0);
    std::string text = one.before + one.value + "&tail=1";
    platform::UrlDecodeTwiceInPlace(text, one.before.size(), one.value.size());
    EXPECT_TRUE(text == python.output) << one.before << ": " << text.size() << " against " << python.output.size();
    EXPECT_EQ(platform::UrlDecodeTwice(one.value), python.output);
  }
}
