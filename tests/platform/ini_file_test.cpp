#include <gtest/gtest.h>

#include "platform/ini_file.h"
#include "platform/leading_number.h"
#include "test_support.h"

using platform::IniFile;

TEST(IniFile, LookupRules) {
  const IniFile ini = IniFile::Parse(
      "\xEF\xBB\xBF; comment\n"
      "[Port1]\r\n"
      "  port =  8443  \r\n"
      "PORT=9999\n"
      "name = a = b\n"
      "[port2]\n"
      "port=abc\n"
      "[port3]\n"
      "port=-12x\n"
      "[PORT1]\n"
      "late=1\n"
      "# also a comment\n"
      "noequals\n");
  struct Case {
    const char* section;
    const char* key;
    int fallback;
    int expected;
  } cases[] = {
      {"port1", "port", 0, 8443},   // case-insensitive section and key, first match wins
      {"port2", "port", 7, 0},      // no leading digits
      {"port3", "port", 0, -12},    // sign and leading digits
      {"port4", "port", 5, 5},      // missing section
      {"port1", "missing", -1, -1}, // missing key
      {"port1", "late", 0, 1},      // a repeated section adds to the first
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini.GetInt(c.section, c.key, c.fallback), c.expected) << c.section << "/" << c.key;
  }
  EXPECT_EQ(ini.GetString("port1", "name", ""), "a = b");
  EXPECT_EQ(ini.GetString("port1", "noequals", "dflt"), "dflt");
  EXPECT_EQ(ini.Keys("Port1"), (std::vector<std::string>{"port", "name", "late"}));
}

TEST(IniFile, LeadingIntegerSaturates) {
  EXPECT_EQ(platform::LeadingNumber<int>("99999999999"), 2147483647);
  EXPECT_EQ(platform::LeadingNumber<int>("-99999999999"), -2147483647 - 1);
  EXPECT_EQ(platform::LeadingNumber<int>(" +42abc"), 42);
  EXPECT_EQ(platform::LeadingNumber<int>(""), 0);
}

TEST(IniFile, MissingFileIsNotLoadedAndWrappersAnswerDefaults) {
  testsupport::TempDir dir;
  EXPECT_FALSE(IniFile::Load(dir / "absent.ini").loaded());
  testsupport::WriteFile(dir / "a.ini", "[s]\nk=12\nt=text\n");
  EXPECT_EQ(GetPrivateProfileIntA("S", "K", 0, (dir / "a.ini").c_str()), 12u);
  char out[3];
  EXPECT_EQ(GetPrivateProfileStringA("s", "t", "", out, sizeof out, (dir / "a.ini").c_str()), 2u);
  EXPECT_STREQ(out, "te");
  EXPECT_EQ(GetPrivateProfileIntA("s", "x", 77, (dir / "absent.ini").c_str()), 77u);
}
