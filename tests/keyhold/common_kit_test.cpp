// keyhold's common kit: Base64, code pages, the last-error text, text lists
// and the last-container files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "base64.h"
#include "bstr_text.h"
#include "code_pages.h"
#include "container_names.h"
#include "dn_text.h"
#include "last_error.h"
#include "platform/code_page.h"
#include "platform/known_folders.h"
#include "test_support.h"
#include "text_list.h"

namespace keyhold {
namespace {

using testsupport::RunCommand;

std::string Encode(const std::string& bytes) {
  return base64EncodeBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::optional<std::string> Decode(const std::string& text) {
  std::optional<Bytes> bytes = base64DecodeText(text.data(), text.size());
  if (!bytes) return std::nullopt;
  return ToText(*bytes);
}

TEST(Base64, Rfc4648VectorsBothWays) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"}};
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(Encode(plain), encoded);
    if (!plain.empty()) {
      EXPECT_EQ(Decode(encoded), plain);
    }
  }
}

TEST(Base64, MatchesOpensslOnRandomData) {
  std::mt19937 random(20261216);
  for (size_t length : {1u, 2u, 3u, 47u, 48u, 1000u, 4097u}) {
    std::string data(length, '\0');
    for (char& c : data) c = static_cast<char>(random());
    auto peer = RunCommand("openssl base64 -A", data);
    ASSERT_EQ(peer.exitCode, 0);
    EXPECT_EQ(Encode(data), peer.output) << length;
    auto wrapped = RunCommand("openssl base64", data);  // 64 characters a line
    EXPECT_EQ(Decode(wrapped.output), data) << length;
  }
}

// Binary bytes of every value, wrapped at a width other than openssl's.
TEST(Base64, AgreesWithBasencOnWrappedBinary) {
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<char>(i);
  for (size_t length : {1u, 2u, 56u, 57u, 58u, 256u, 1025u}) {
    std::string data;
    while (data.size() < length) data += all;
    data.resize(length);
    const auto flat = RunCommand("basenc --base64 -w0", data);
    ASSERT_EQ(flat.exitCode, 0);
    EXPECT_EQ(Encode(data), flat.output) << length;
    const auto wrapped = RunCommand("basenc --base64 -w 76", data);
    ASSERT_EQ(wrapped.exitCode, 0);
    EXPECT_EQ(Decode(wrapped.output), data) << length;
    EXPECT_EQ(RunCommand("basenc --base64 -d", Encode(data)).output, data) << length;
  }
}

TEST(Base64, ForgivingDecoderRules) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  const std::vector<Case> cases = {
      {"Y W J j", "abc"},              // blanks skipped
      {"YW\r\nJj\n", "abc"},           // line breaks skipped
      {"Zg==Zm9v", "f"},               // a padded group ends the text
      {"Zm8=Zm9v", "fo"},
      {"YWJ", std::nullopt},           // incomplete group
      {"Y", std::nullopt},
      {"=AAA", ""},                    // fill first: success without bytes
      {"A=AA", ""},
      {"AA=A", ""},
      {"YWJjA=AA", ""},                // bytes before the fill are dropped too
      {"A=A", std::nullopt},           // misplaced fill in a group never completed
      {"YWJjA=", std::nullopt},
      {"YWJjAA=A!", ""},               // completed by the last character
      {"YW-J_j", "abc"},              // the URL-safe alphabet is foreign here
      {"-_-_", ""},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
  EXPECT_EQ(base64DecodeText(nullptr, 4), std::nullopt);
}

TEST(Base64, CertificateTextForms) {
  EXPECT_EQ(certTextToDer(u"-----BEGIN CERTIFICATE-----\r\nAAAA\r\nBBBB\r\n-----END CERTIFICATE-----\r\n"),
            u"AAAABBBB");
  EXPECT_EQ(certTextToDer(u"AA\nAA"), u"AAAA");
  // Without the footer the text stays whole, header letters included.
  EXPECT_EQ(certTextToDer(u"-----BEGIN CERTIFICATE-----\nAAAA"), u"-----BEGIN CERTIFICATE-----AAAA");
}

class CodePageTest : public ::testing::Test {
 protected:
  void TearDown() override { setCodePageByName(u"65001"); }
};

TEST_F(CodePageTest, NamesAndNumbers) {
  struct Case {
    std::u16string name;
    UINT page;
  };
  const std::vector<Case> cases = {
      {u"936", 936},           {u"0", 0},                 {u"DEFAULT", 0},
      {u"default", 65001},     {u"UTF-8", 65001},         {u"utf8", 65001},
      {u"GBK", 936},           {u"Gb2312", 936},          {u"KOI8-R", 20866},
      {u"windows-1251", 51251}, {u"WINDOWS-1256", 51256}, {u"windows-1253", 51253},
      {u"iso-2022-jp", 50220}, {u"euc-jp", 20932},        {u"EUC-JP", 20932},
      {u"Euc-Jp", 20932},      {u"big5", 950},            {u"unicode", 1200},
      {u"no-such-charset", 65001}, {u"-1", 65001},         {u"Windows-1252", 1252},
      {u"us-ascii", 20127},
  };
  for (const Case& c : cases) {
    setCodePageByName(u"20127");
    setCodePageByName(c.name);
    EXPECT_EQ(currentCodePage(), c.page) << testsupport::ToHex(std::string(c.name.begin(), c.name.end()));
  }
  setCodePageByName(u"936");
  setCodePageByName(u"");
  EXPECT_EQ(currentCodePage(), 936u);
}

TEST_F(CodePageTest, ConversionsFollowTheCurrentPage) {
  const std::u16string name = u"\u5bb9\u5668";  // 容器
  EXPECT_EQ(testsupport::ToHex(wideToCodePage(name)), "e5aeb9e599a8");
  setCodePageByName(u"936");
  EXPECT_EQ(testsupport::ToHex(wideToCodePage(name)), "c8ddc6f7");
  EXPECT_EQ(codePageToWide(testsupport::FromHex("c8ddc6f7")), name);
  setCodePageByName(u"12345");  // a page nothing can convert
  EXPECT_EQ(wideToCodePage(u"abc"), "");
  EXPECT_EQ(decodeWideBase64(u"YWJj"), std::nullopt);
}

// Every page of the charset table converts through the platform's iconv
// names, except the pages that have no iconv counterpart; UTF-16 ("unicode")
// is no multi-byte page and converts nothing, as on Windows.
TEST_F(CodePageTest, EveryPageOfTheCharsetTableConverts) {
  struct Row {
    const char16_t* name;
    UINT codePage;
  };
  static constexpr Row kRows[] = {
#include "charset_table.inc"
  };
  const std::set<UINT> withoutIconv = {720,   10001, 10004, 10005, 10006, 10010, 10021, 10081, 10082,
                                       20001, 20002, 20003, 20004, 20005, 20924, 21027, 50000, 50932, 50936,
                                       50949, 50950, 52936, 57002, 57003, 57004, 57005, 57006, 57007,
                                       57008, 57009, 57010, 57011, 1200,  1201};
  int checked = 0;
  for (const Row& row : kRows) {
    setCodePageByName(u"65001");
    setCodePageByName(row.name);
    const UINT page = currentCodePage();
    const std::string label = std::to_string(page);
    // Upper-case letters and digits exist in every page, EBCDIC included.
    const std::string bytes = wideToCodePage(u"ABC123");
    if (withoutIconv.count(page)) {
      EXPECT_EQ(bytes, "") << label;
      EXPECT_EQ(codePageToWide("ABC"), u"") << label;
      continue;
    }
    ++checked;
    ASSERT_FALSE(bytes.empty()) << label;
    EXPECT_EQ(codePageToWide(bytes), u"ABC123") << label;
  }
  EXPECT_GE(checked, 100);
}

// Bytes as Python's codecs (an independent implementation) write them.
TEST_F(CodePageTest, PagesOnceGuessedAgreeWithPython) {
  struct Case {
    std::u16string charset;
    std::u16string text;
    const char* codec;
  };
  const std::vector<Case> cases = {
      {u"koi8-r", u"\u041f\u0440\u0438\u0432\u0435\u0442", "koi8_r"},
      {u"EUC-JP", u"\u65e5\u672c\u8a9e", "euc_jp"},
      {u"iso-8859-2", u"\u0141\u00f3d\u017a", "iso8859_2"},
      {u"iso-8859-15", u"\u20ac5", "iso8859_15"},
      {u"iso-2022-jp", u"a\u65e5\u672cb", "iso2022_jp"},
      {u"iso-2022-kr", u"\ud55c\uae00", "iso2022_kr"},
      {u"euc-kr", u"\ud55c\uae00", "euc_kr"},
      {u"utf-7", u"a\u20acb", "utf_7"},
      {u"macintosh", u"caf\u00e9", "mac_roman"},
      {u"IBM037", u"Hello", "cp037"},
  };
  // One Python run encodes every case: lines "codec hex-of-UTF-8" in, hex out.
  std::string input;
  for (const Case& c : cases) {
    std::string utf8;
    ASSERT_TRUE(platform::Utf16ToMultiByte(CP_UTF8, c.text, utf8));
    input += std::string(c.codec) + " " + testsupport::ToHex(utf8) + "\n";
  }
  auto py = testsupport::RunCommand(
      "python3 -c " + testsupport::ShellQuote("import sys\nfor line in sys.stdin:\n    codec, text = line.split()\n"
                                              "    print(bytes.fromhex(text).decode('utf-8').encode(codec).hex())"),
      input);
  ASSERT_EQ(py.exitCode, 0);
  std::istringstream expected(py.output);
  for (const Case& c : cases) {
    setCodePageByName(c.charset);
    const std::string ours = wideToCodePage(c.text);
    std::string theirs;
    std::getline(expected, theirs);
    EXPECT_EQ(testsupport::ToHex(ours), theirs) << c.codec;
    EXPECT_EQ(codePageToWide(ours), c.text) << c.codec;
  }
}

TEST_F(CodePageTest, UnicodeGivesEmptyTextAndAFailure) {
  setCodePageByName(u"unicode");
  ASSERT_EQ(currentCodePage(), 1200u);
  EXPECT_EQ(wideToCodePage(u"abc"), "");
  EXPECT_EQ(codePageToWide(std::string("a\0b\0", 4)), u"");
  EXPECT_EQ(decodeWideBase64(u"YWJj"), std::nullopt);
  std::string out = "keep";
  EXPECT_FALSE(platform::Utf16ToMultiByte(1200, u"abc", out));
  EXPECT_EQ(out, "keep");
}

TEST(LastError, TextFormat) {
  struct Case {
    int step;
    std::u16string message, operation;
    int32_t code;
    std::u16string text;
  };
  const std::vector<Case> cases = {
      {0, u"Function is obsolete", u"genSecureAuthCode", 0, u"genSecureAuthCode|0:Function is obsolete, 0"},
      {1, u"Have no Provider to have been set", u"createContainer", 0,
       u"createContainer|1:Have no Provider to have been set, 0"},
      {3, u"VerifyPIN", u"VerifyPinOfCtrl", -1, u"VerifyPinOfCtrl|3:VerifyPIN, FFFFFFFF"},
      {2, u"CryptAcquireContext", u"genContainer", static_cast<int32_t>(0x80090016), u"genContainer|2:CryptAcquireContext, 80090016"},
      {-4, u"x", u"op", 0xAB, u"op|-4:x, AB"},
  };
  for (const Case& c : cases) {
    recordEnrollError(c.step, c.message, c.operation, c.code);
    EXPECT_EQ(takeEnrollError(), c.text);
  }
  EXPECT_EQ(takeEnrollError(), u"");
  recordEnrollError(0, std::u16string(5000, u'm'), u"long", 0);
  EXPECT_EQ(takeEnrollError().size(), 1023u);
}

TEST(LastError, ShownAsALineWhenTheSwitchIsOn) {
  setShowErrorWindow(true);
  ::testing::internal::CaptureStderr();
  recordEnrollError(1, u"Cancel", u"VerifyPinOfCtrl", 0);
  std::string shown = ::testing::internal::GetCapturedStderr();
  setShowErrorWindow(false);
  EXPECT_NE(shown.find("\u8fd0\u884c\u9519\u8bef"), std::string::npos);  // the box's caption
  EXPECT_NE(shown.find("VerifyPinOfCtrl|1:Cancel, 0"), std::string::npos);
  EXPECT_EQ(takeEnrollError(), u"VerifyPinOfCtrl|1:Cancel, 0");
  ::testing::internal::CaptureStderr();
  recordEnrollError(1, u"Cancel", u"VerifyPinOfCtrl", 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  takeEnrollError();
}

TEST(DistinguishedNameText, ComparisonAndHelpers) {
  struct Case {
    std::u16string a, b;
    int result;
  };
  for (const Case& c : std::vector<Case>{{u"CN=a, O=b", u"o=B, cn=A", 0},
                                         {u"CN=a, O=b", u"CN=a,O=b", 0},
                                         {u"CN=a, O=b, C=CN", u"CN=a, O=b, C=CN", 0},
                                         {u"CN=a, O=b", u"CN=a", 2},
                                         {u"CN=a, O=b", u"CN=a, O=c", 2},
                                         {u"", u"", 0},
                                         {u"CN=\u00e9", u"cn=\u00c9", 2}}) {
    EXPECT_EQ(compareDistinguishedNames(c.a, c.b), c.result);
  }
  EXPECT_EQ(equalIgnoringCase(u"abc", u"ABC"), 0);
  EXPECT_EQ(equalIgnoringCase(u"abc", u"abcd"), 2);
  EXPECT_EQ(removeBlanks(u" 0A 1B "), u"0A1B");
  EXPECT_EQ(hexTextToBytes("0A1b"), (Bytes{0x0A, 0x1B}));
  EXPECT_EQ(hexTextToBytes("zz"), (Bytes{0x00}));
  EXPECT_TRUE(hexTextToBytes("abc").empty());
}

TEST(TextList, BuildsAndReadsBack) {
  VARIANT list;
  VariantInit(&list);
  ASSERT_EQ(makeTextList(&list, {}), 0);
  EXPECT_EQ(list.vt, VT_ARRAY | VT_VARIANT);
  LONG lower = -1, upper = 5;
  SafeArrayGetLBound(list.parray, 1, &lower);
  SafeArrayGetUBound(list.parray, 1, &upper);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, -1);
  VariantClear(&list);

  ASSERT_EQ(makeTextListFromBuffers(&list, {u"a", std::nullopt, u"\u5bb9"}), 0);
  std::vector<std::optional<std::u16string>> texts;
  ASSERT_EQ(readTextList(list, texts), 0);
  EXPECT_EQ(texts, (std::vector<std::optional<std::u16string>>{u"a", std::nullopt, u"\u5bb9"}));
  VariantClear(&list);
  EXPECT_EQ(list.vt, VT_EMPTY);
  EXPECT_NE(readTextList(list, texts), 0);
}

TEST(ContainerNames, GuidTextsAndTheLastContainerFiles) {
  testsupport::ScopedHome home;
  std::u16string name = newContainerName();
  std::string ascii(name.begin(), name.end());
  EXPECT_TRUE(std::regex_match(ascii, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
      << ascii;
  EXPECT_NE(newContainerName(), name);

  EXPECT_TRUE(loadTempContainerName(kCspContainerKind).empty());
  Bytes file = containerNameToFileBytes(name);
  EXPECT_EQ(file.size(), 74u);
  saveTempContainerName(kCspContainerKind, file.data(), file.size());
  EXPECT_EQ(containerNameFromFileBytes(loadTempContainerName(kCspContainerKind)), name);
  EXPECT_TRUE(loadTempContainerName(kSkfContainerKind).empty());  // kinds are independent

  std::string path = tempContainerFilePath(kCspContainerKind);
  EXPECT_EQ(path, platform::UserTempDir() + "/Software/Corvane/Enroll/Cert/CSPContainer.dat");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((platform::UserTempDir() + "/Software/Corvane/Enroll/Cert").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Emptied by an encryption import: length 0, read as no name.
  saveTempContainerName(kCspContainerKind, nullptr, 0);
  EXPECT_TRUE(loadTempContainerName(kCspContainerKind).empty());

  // A planted link is not followed.
  testsupport::TempDir elsewhere;
  testsupport::WriteFile(elsewhere / "secret", std::string("A\0B\0\0\0", 6));
  std::string skf = tempContainerFilePath(kSkfContainerKind);
  ASSERT_EQ(symlink((elsewhere / "secret").c_str(), skf.c_str()), 0);
  EXPECT_TRUE(loadTempContainerName(kSkfContainerKind).empty());

  // An unterminated or odd-length file reads up to its end.
  EXPECT_EQ(containerNameFromFileBytes(Bytes{'A', 0, 'B', 0, 'C'}), u"AB");
}

}  // namespace
}  // namespace keyhold
