#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <regex>
#include <string_view>

#include "service/log_file.h"
#include "test_support.h"

using namespace testsupport;

namespace {

std::string Line(char fill, size_t messageLength) { return std::string(messageLength, fill); }

// The length of one written line with a message of n bytes and tag "T",
// code 0: quote, 23 time characters, quote, blank, letter, blank, "%5d",
// blank, tag, blank, quote, message, quote, CR LF.
size_t LineLength(size_t messageLength) { return 1 + 23 + 1 + 1 + 1 + 1 + 5 + 1 + 1 + 1 + 1 + messageLength + 1 + 2; }

void SetMtime(const std::string& path, time_t seconds) {
  struct utimbuf times {seconds, seconds};
  ASSERT_EQ(utime(path.c_str(), &times), 0);
}

}  // namespace

TEST(LogFile, LineFormat) {
  TempDir dir;
  CLogFile log;
  ASSERT_EQ(log.SetPath((dir / "log/CorvanesealhostLog").c_str()), LogStatus::kOk);
  log.SetMinLevel(LogLevel::kDebug);
  ASSERT_EQ(log.Write(LogLevel::kDebug, -20001, "CorvanePellaryQDX", "hello"), LogStatus::kOk);
  ASSERT_EQ(log.Write(LogLevel::kError, 7, "tag", "err"), LogStatus::kOk);
  std::string text = ReadFile(dir / "log/CorvanesealhostLog0");
  std::regex line(
      "'\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}' D -20001 CorvanePellaryQDX 'hello'\r\n"
      "'\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}' E     7 tag 'err'\r\n");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST(LogFile, LevelsAndPaths) {
  TempDir dir;
  CLogFile log;
  EXPECT_EQ(log.SetPath(nullptr), LogStatus::kPathEmpty);
  EXPECT_EQ(log.SetPath(""), LogStatus::kPathEmpty);
  EXPECT_EQ(log.SetPath(std::string(256, 'a').c_str()), LogStatus::kPathTooLong);
  // No base path: lines vanish without any other effect.
  EXPECT_EQ(log.Write(LogLevel::kNotice, 0, "t", "lost"), LogStatus::kOk);
  ASSERT_EQ(log.SetPath((dir / "L").c_str()), LogStatus::kOk);
  EXPECT_EQ(log.Write(LogLevel::kDebug, 0, "t", "below minimum"), LogStatus::kOk);
  EXPECT_EQ(log.Write(static_cast<LogLevel>(-1), 0, "t", "negative"), LogStatus::kOk);
  EXPECT_EQ(log.Write(static_cast<LogLevel>(4), 0, "t", "too high"), LogStatus::kLevelInvalid);
  EXPECT_EQ(log.Write(LogLevel::kWarning, 0, "t", "kept"), LogStatus::kOk);
  std::string text = ReadFile(dir / "L0");
  EXPECT_EQ(text.find("below"), std::string::npos);
  EXPECT_EQ(text.find("too high"), std::string::npos);
  EXPECT_NE(text.find(" W "), std::string::npos);
}

TEST(LogFile, FilesArePrivateAndControlCharactersEscaped) {
  TempDir dir;
  CLogFile log;
  ASSERT_EQ(log.SetPath((dir / "sub/L").c_str()), LogStatus::kOk);
  ASSERT_EQ(log.Write(LogLevel::kNotice, 0, "t\nag", "a\r\n'2020-01-01 00:00:00.000' E 0 forged 'x'\x01"), LogStatus::kOk);
  std::string text = ReadFile(dir / "sub/L0");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find("t\\nag"), std::string::npos);
  EXPECT_NE(text.find("a\\r\\n'2020"), std::string::npos);
  EXPECT_NE(text.find("\\x01'"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat((dir / "sub/L0").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir / "sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Rotation over a ring of files whose size bound is one line of 100 bytes
// of message plus a little, so every second line moves on.
TEST(LogFile, NulBytesAreEscapedNotLineEnds) {
  TempDir dir;
  CLogFile log;
  ASSERT_EQ(log.SetPath((dir / "L").c_str()), LogStatus::kOk);
  const std::string origin("https://evil.example\0hidden", 27);
  ASSERT_EQ(log.Write(LogLevel::kWarning, 0, std::string_view("t\0g", 3), "refused from '" + origin + "'"), LogStatus::kOk);
  std::string text = ReadFile(dir / "L0");
  EXPECT_NE(text.find(" t\\x00g 'refused from 'https://evil.example\\x00hidden''\r\n"), std::string::npos) << text;
}

TEST(LogFile, LongTagsAndMessagesAreCutSoOneFileHoldsManyLines) {
  TempDir dir;
  CLogFile log;
  ASSERT_EQ(log.SetPath((dir / "L").c_str()), LogStatus::kOk);
  ASSERT_EQ(log.Write(LogLevel::kNotice, 0, kServiceTag, "start line"), LogStatus::kOk);
  const std::string path = "/" + std::string(2 << 20, 'A');
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(log.Write(LogLevel::kWarning, 0, kServiceTag, "refused " + path), LogStatus::kOk);
    ASSERT_EQ(log.Write(LogLevel::kNotice, 0, path, "Operate End "), LogStatus::kOk);
  }
  // Everything still fits the first file, which keeps its first line.
  EXPECT_FALSE(FileExists(dir / "L1"));
  std::string text = ReadFile(dir / "L0");
  EXPECT_NE(text.find("'start line'"), std::string::npos);
  EXPECT_LT(text.size(), 41u * (2 * kMaxLogFieldBytes + 200));
  EXPECT_NE(text.find("...[" + std::to_string(path.size() - kMaxLogFieldBytes) + " bytes cut] 'Operate End '"),
            std::string::npos);
  // Escaping counts against the bound: a text of control characters is cut
  // by its escaped length.
  std::string escaped = EscapeForLog(std::string(3000, '\x01'), 100);
  EXPECT_EQ(escaped, [] {
    std::string expected;
    for (int i = 0; i < 25; ++i) expected += "\\x01";
    return expected + "...[2975 bytes cut]";
  }());
}

TEST(LogFile, RotationCases) {
  const size_t kLine = LineLength(100);
  struct Case {
    const char* name;
    std::vector<int> existing;           // files present before the write
    std::map<int, time_t> mtimes;        // their modification times
    int fileCount;
    int expectedFile;                    // the file that takes the line
    bool expectEmptied;                  // that file was emptied first
  } cases[] = {
      {"no files: creates file 0", {}, {}, 5, 0, false},
      {"appends to the newest", {0, 1, 2, 3}, {{0, 100}, {1, 200}, {2, 400}, {3, 300}}, 5, 2, false},
      {"a gap ends the scan", {0, 1, 5}, {{0, 100}, {1, 200}, {5, 900}}, 10, 1, false},
      {"equal times keep the first", {0, 1}, {{0, 300}, {1, 300}}, 5, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (int i : c.existing) {
      WriteFile(dir / ("L" + std::to_string(i)), "x\n");
      SetMtime(dir / ("L" + std::to_string(i)), c.mtimes.at(i));
    }
    CLogFile log(1, c.fileCount);
    ASSERT_EQ(log.SetPath((dir / "L").c_str()), LogStatus::kOk);
    ASSERT_EQ(log.Write(LogLevel::kNotice, 0, "T", Line('m', 100).c_str()), LogStatus::kOk);
    std::string text = ReadFile(dir / ("L" + std::to_string(c.expectedFile)));
    EXPECT_NE(text.find(Line('m', 100)), std::string::npos);
    EXPECT_EQ(text.rfind("x\n", 0) != 0, c.expectEmptied || c.existing.empty());
    EXPECT_LT(text.size(), 2 * kLine);
  }
}

TEST(LogFile, FullFileMovesOnAndEmptiesTheNext) {
  TempDir dir;
  // A file of exactly the bound takes no more: one more byte moves on.
  const size_t kLine = LineLength(100);
  WriteFile(dir / "L0", std::string(1024 - kLine, 'a'));
  WriteFile(dir / "L1", "old content that must go\n");
  SetMtime(dir / "L0", 500);
  SetMtime(dir / "L1", 100);
  CLogFile log(1, 3);
  ASSERT_EQ(log.SetPath((dir / "L").c_str()), LogStatus::kOk);
  ASSERT_EQ(log.Write(LogLevel::kNotice, 0, "T", Line('b', 100).c_str()), LogStatus::kOk);
  EXPECT_EQ(ReadFile(dir / "L0").size(), 1024u);  // filled to exactly the bound
  ASSERT_EQ(log.Write(LogLevel::kNotice, 0, "T", Line('c', 100).c_str()), LogStatus::kOk);
  std::string next = ReadFile(dir / "L1");
  EXPECT_EQ(next.find("old content"), std::string::npos);
  EXPECT_NE(next.find(Line('c', 100)), std::string::npos);
}

TEST(LogFile, WrapsAfterTheLastNumberAndNeverLosesAJustStartedFile) {
  TempDir dir;
  CLogFile log(1, 3);
  ASSERT_EQ(log.SetPath((dir / "L").c_str()), LogStatus::kOk);
  // Seven lines of which two fit a file: files 0, 1, 2, then 0 again. Written
  // within the same instant the files may share a modification time; every
  // line must still be somewhere.
  for (char c = 'a'; c < 'a' + 7; ++c) {
    ASSERT_EQ(log.Write(LogLevel::kNotice, 0, "T", Line(c, 400).c_str()), LogStatus::kOk);
    // Force equal timestamps, the case a coarse clock produces.
    for (int i = 0; i < 3; ++i) {
      if (FileExists(dir / ("L" + std::to_string(i)))) SetMtime(dir / ("L" + std::to_string(i)), 1000);
    }
  }
  std::string all = ReadFile(dir / "L0") + ReadFile(dir / "L1") + ReadFile(dir / "L2");
  // The ring holds three files of two lines: the newest five or six lines
  // survive, in particular the last three, each exactly once.
  for (char c = 'e'; c < 'a' + 7; ++c) {
    std::string needle = Line(c, 400);
    size_t first = all.find(needle);
    EXPECT_NE(first, std::string::npos) << c;
    EXPECT_EQ(all.find(needle, first + 1), std::string::npos) << c;
  }
  EXPECT_NE(ReadFile(dir / "L0").find(Line('g', 400)), std::string::npos);
}

// The file stays open between lines, yet what others do to it between two
// lines is seen by the next one: a deleted or moved file is started anew
// under its name, and a file emptied by someone is written from its start.
TEST(LogFile, TheNextLineFollowsWhatWasDoneToTheFile) {
  enum class Change { kDeleted, kMovedAway, kReplaced, kEmptied };
  const struct {
    const char* name;
    Change change;
  } cases[] = {
      {"deleted", Change::kDeleted},
      {"moved away", Change::kMovedAway},
      {"replaced by another file", Change::kReplaced},
      {"emptied", Change::kEmptied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    CLogFile log;
    ASSERT_EQ(log.SetPath((dir / "L").c_str()), LogStatus::kOk);
    ASSERT_EQ(log.Write(LogLevel::kNotice, 0, "T", "first"), LogStatus::kOk);
    switch (c.change) {
      case Change::kDeleted:
        ASSERT_EQ(unlink((dir / "L0").c_str()), 0);
        break;
      case Change::kMovedAway:
        ASSERT_EQ(rename((dir / "L0").c_str(), (dir / "copy").c_str()), 0);
        break;
      case Change::kReplaced:
        WriteFile(dir / "other", "kept\n");
        ASSERT_EQ(rename((dir / "other").c_str(), (dir / "L0").c_str()), 0);
        break;
      case Change::kEmptied:
        WriteFile(dir / "L0", "");
        break;
    }
    ASSERT_EQ(log.Write(LogLevel::kNotice, 0, "T", "second"), LogStatus::kOk);
    const std::string text = ReadFile(dir / "L0");
    EXPECT_EQ(text.find("'first'"), std::string::npos) << text;
    EXPECT_NE(text.find("'second'"), std::string::npos) << text;
    EXPECT_EQ(text.rfind(c.change == Change::kReplaced ? "kept\n'" : "'", 0), 0u) << text;  // no gap, no loss
    if (c.change == Change::kMovedAway) {
      EXPECT_EQ(ReadFile(dir / "copy").find("'second'"), std::string::npos);
    }
    struct stat st {};
    ASSERT_EQ(stat((dir / "L0").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}
