// The refusal log's rate bound, on a clock the test moves: a few refusals of
// each second whole, the rest in one count per second, nothing lost.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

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
  EXPECT_EQ(whole, kWholeRefusalsPerSecond);
  log.Flush(false, at(950));  // the second is not over: no count yet
  EXPECT_EQ(Count(testsupport::ReadFile(file.FileName(0)), "more requests"), 0);

  // The next second's first refusal writes the count of the one before.
  EXPECT_TRUE(log.Refused("refused /b", at(1000)));
  for (int i = 0; i < 5; ++i) log.Refused("refused /b", at(1200));
  log.Flush(false, at(1999));
  log.Flush(false, at(2000));  // the listener's look after that second
  log.Flush(true, at(2100));   // nothing left at the end
  const std::string text = testsupport::ReadFile(file.FileName(0));
  EXPECT_EQ(Count(text, "'refused /a'"), kWholeRefusalsPerSecond);
  EXPECT_EQ(Count(text, "'refused /b'"), kWholeRefusalsPerSecond);
  EXPECT_EQ(Count(text, "'refused " + std::to_string(10 - kWholeRefusalsPerSecond) + " more requests"), 1) << text;
  EXPECT_EQ(Count(text, "'refused " + std::to_string(6 - kWholeRefusalsPerSecond) + " more requests"), 1) << text;
  EXPECT_EQ(Count(text, "more requests"), 2) << text;

  // What is still counted at the end is written by the last flush.
  for (int i = 0; i < 8; ++i) log.Refused("refused /c", at(3000));
  log.Flush(true, at(3001));
  EXPECT_EQ(Count(testsupport::ReadFile(file.FileName(0)), "'refused 5 more requests"), 1);
}

TEST(RefusalLog, TextsAreCutAndEscaped) {
  EXPECT_EQ(CutRefusedText("/PortRight"), "/PortRight");
  const std::string cut = CutRefusedText(std::string(5000, 'p'));
  EXPECT_EQ(cut, std::string(kRefusedTextBytes, 'p') + "...[" + std::to_string(5000 - kRefusedTextBytes) +
                     " bytes cut]");
  EXPECT_EQ(CutRefusedText("a\r\nb"), "a\\r\\nb");
}

}  // namespace
