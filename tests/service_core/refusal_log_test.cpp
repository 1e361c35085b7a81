// The refusal log's rate bound, on a clock the test moves: a few refusals
// and connections closed before their request of each second whole, the rest
// in one count per second, nothing lost.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "service/connection_log.h"
#include "service/log_file.h"
#include "service/refusal_log.h"
#include "test_support.h"

namespace {

using Clock = RefusalLog::Clock;

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(RefusalLog, AFewPerSecondWholeTheRestCountedOncePerSecond) {
  testsupport::TempDir folder;
  CLogFile file;
  ASSERT_EQ(file.SetPath((folder / "log").c_str()), LogStatus::kOk);
  RefusalLog log(&file);
  const Clock::time_point start = Clock::now();
  const auto at = [&](int ms) { return start + std::chrono::milliseconds(ms); };

  int whole = 0;
  for (int i = 0; i < 10; ++i) whole += log.Refused("refused /a", at(i * 90)) ? 1 : 0;
  EXPECT_EQ(whole, kWholePerSecond);
  log.Flush(false, at(950));  // the second is not over: no count yet
  EXPECT_EQ(Count(testsupport::ReadFile(file.FileName(0)), "more requests"), 0);

  // The next second's first refusal writes the count of the one before.
  EXPECT_TRUE(log.Refused("refused /b", at(1000)));
  for (int i = 0; i < 5; ++i) log.Refused("refused /b", at(1200));
  log.Flush(false, at(1999));
  log.Flush(false, at(2000));  // the listener's look after that second
  log.Flush(true, at(2100));   // nothing left at the end
  const std::string text = testsupport::ReadFile(file.FileName(0));
  EXPECT_EQ(Count(text, "'refused /a'"), kWholePerSecond);
  EXPECT_EQ(Count(text, "'refused /b'"), kWholePerSecond);
  EXPECT_EQ(Count(text, "'refused " + std::to_string(10 - kWholePerSecond) + " more requests"), 1) << text;
  EXPECT_EQ(Count(text, "'refused " + std::to_string(6 - kWholePerSecond) + " more requests"), 1) << text;
  EXPECT_EQ(Count(text, "more requests"), 2) << text;

  // What is still counted at the end is written by the last flush.
  for (int i = 0; i < 8; ++i) log.Refused("refused /c", at(3000));
  log.Flush(true, at(3001));
  EXPECT_EQ(Count(testsupport::ReadFile(file.FileName(0)), "'refused 5 more requests"), 1);
}

// Connections that end before their request have an allowance of their own
// (a flood of them does not hide refused requests) and share the summary.
TEST(RefusalLog, ConnectionsAreBoundedOnTheirOwnInTheSameSummary) {
  testsupport::TempDir folder;
  CLogFile file;
  ASSERT_EQ(file.SetPath((folder / "log").c_str()), LogStatus::kOk);
  RefusalLog log(&file);
  const Clock::time_point start = Clock::now();
  const std::vector<HeldLogLine> closed = {{LogLevel::kNotice, 65534, "tag", "connection closed"},
                                           {LogLevel::kNotice, 0, "tag", "its second line"}};
  int whole = 0;
  for (int i = 0; i < 1000; ++i) whole += log.ClosedBeforeRequest(closed, start) ? 1 : 0;
  EXPECT_EQ(whole, kWholePerSecond);
  EXPECT_TRUE(log.Refused("refused /r", start));
  for (int i = 0; i < 4; ++i) log.Refused("refused /r", start);
  EXPECT_TRUE(log.ClosedBeforeRequest({}, start));  // nothing to log: nothing counted
  log.Flush(false, start + std::chrono::seconds(1));
  const std::string text = testsupport::ReadFile(file.FileName(0));
  EXPECT_EQ(Count(text, "'connection closed'"), kWholePerSecond);
  EXPECT_EQ(Count(text, "'its second line'"), kWholePerSecond);
  EXPECT_EQ(Count(text, "'refused /r'"), kWholePerSecond);
  EXPECT_EQ(Count(text, "'refused " + std::to_string(5 - kWholePerSecond) + " more requests and closed " +
                            std::to_string(1000 - kWholePerSecond) +
                            " more connections before their request within one second"),
            1)
      << text;
}

// A connection's lines are held until it has a request: then written as
// they stand; without one they go to the bound; lines below the log's level
// are not held.
TEST(ConnectionLog, HoldsItsLinesUntilItHasARequest) {
  testsupport::TempDir folder;
  CLogFile file;
  ASSERT_EQ(file.SetPath((folder / "log").c_str()), LogStatus::kOk);
  RefusalLog bound(&file);
  for (int i = 0; i < 10; ++i) {
    ConnectionLog lines(&file, &bound);
    lines.Write(LogLevel::kNotice, 0, "tag", "closed early");
    lines.Write(LogLevel::kDebug, 0, "tag", "below the level");
  }
  {
    ConnectionLog lines(&file, &bound);
    lines.Write(LogLevel::kNotice, 0, "tag", "before the request");
    EXPECT_EQ(Count(testsupport::ReadFile(file.FileName(0)), "before the request"), 0);
    lines.RequestInHand();
    lines.Write(LogLevel::kNotice, 0, "tag", "after it");
    EXPECT_EQ(Count(testsupport::ReadFile(file.FileName(0)), "'before the request'"), 1);
    EXPECT_EQ(Count(testsupport::ReadFile(file.FileName(0)), "'after it'"), 1);
  }
  bound.Flush(true);
  const std::string text = testsupport::ReadFile(file.FileName(0));
  EXPECT_EQ(Count(text, "'closed early'"), kWholePerSecond);
  EXPECT_EQ(Count(text, "below the level"), 0);
  EXPECT_EQ(Count(text, "closed " + std::to_string(10 - kWholePerSecond) + " more connections"), 1) << text;
}

TEST(RefusalLog, TextsAreCutAndEscaped) {
  EXPECT_EQ(CutRefusedText("/PortRight"), "/PortRight");
  const std::string cut = CutRefusedText(std::string(5000, 'p'));
  EXPECT_EQ(cut, std::string(kRefusedTextBytes, 'p') + "...[" + std::to_string(5000 - kRefusedTextBytes) +
                     " bytes cut]");
  EXPECT_EQ(CutRefusedText("a\r\nb"), "a\\r\\nb");
}

}  // namespace
