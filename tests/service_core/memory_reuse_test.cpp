// When the listener gives freed memory back: after its hold with no
// connection, sooner when too much is held or the system is short, and
// once only until the next connection.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "service/memory_reuse.h"

namespace {

using Clock = FreedMemoryHold::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr size_t kGiB = size_t{1} << 30;

MemoryFigures Figures(size_t held, size_t available, size_t total) {
  MemoryFigures figures;
  figures.heldBytes = held;
  figures.availableBytes = available;
  figures.totalBytes = total;
  return figures;
}

TEST(FreedMemoryHold, GivesBackAfterItsHoldOrSoonerWhenMemoryIsShortOrTooMuchIsHeld) {
  const struct {
    const char* what;
    Clock::duration idle;  // since the last connection
    MemoryFigures figures;
    bool due;
  } cases[] = {
      {"within the hold, plenty available", seconds(29), Figures(300u << 20, 8 * kGiB, 16 * kGiB), false},
      {"the hold has passed", seconds(30), Figures(300u << 20, 8 * kGiB, 16 * kGiB), true},
      {"long past the hold", seconds(3600), Figures(0, 8 * kGiB, 16 * kGiB), true},
      {"at most the bound held", seconds(5), Figures(kGiB, 8 * kGiB, 16 * kGiB), false},
      {"more than the bound held", seconds(5), Figures(kGiB + 1, 8 * kGiB, 16 * kGiB), true},
      {"an eighth available", seconds(5), Figures(300u << 20, 2 * kGiB, 16 * kGiB), false},
      {"less than an eighth available", seconds(5), Figures(300u << 20, 2 * kGiB - 1, 16 * kGiB), true},
      {"the system's figures unknown", seconds(5), Figures(300u << 20, 0, 0), false},
  };
  for (const auto& one : cases) {
    FreedMemoryHold hold;
    const Clock::time_point served{};
    hold.Served(served);
    EXPECT_EQ(hold.ReturnDue(served + one.idle, [&] { return one.figures; }), one.due) << one.what;
    EXPECT_EQ(hold.Holding(), !one.due) << one.what;
  }
}

TEST(FreedMemoryHold, LooksAtTheFiguresOnceASecondAndGivesBackOnceUntilTheNextConnection) {
  FreedMemoryHold hold(seconds(30));
  const Clock::time_point start{};
  int looks = 0;
  MemoryFigures figures = Figures(0, 8 * kGiB, 16 * kGiB);
  const auto look = [&] {
    ++looks;
    return figures;
  };
  EXPECT_FALSE(hold.ReturnDue(start, look)) << "nothing served, nothing held";
  hold.Served(start);
  for (int tick = 1; tick <= 25; ++tick) EXPECT_FALSE(hold.ReturnDue(start + milliseconds(100 * tick), look));
  EXPECT_EQ(looks, 2);  // at 1 s and 2 s
  figures.heldBytes = 2 * kGiB;
  EXPECT_FALSE(hold.ReturnDue(start + milliseconds(2600), look));
  EXPECT_TRUE(hold.ReturnDue(start + milliseconds(3000), look));
  EXPECT_FALSE(hold.ReturnDue(start + seconds(40), look)) << "given back already";
  hold.Served(start + seconds(50));
  EXPECT_FALSE(hold.ReturnDue(start + seconds(79), [] { return Figures(0, 8 * kGiB, 16 * kGiB); }));
  EXPECT_TRUE(hold.ReturnDue(start + seconds(80), look));
}

TEST(SystemMemory, FiguresOfTheSystemsText) {
  const struct {
    std::string text;
    size_t available;
    size_t total;
  } cases[] = {
      {"MemTotal:       16384000 kB\nMemFree:         1000 kB\nMemAvailable:    8192000 kB\n", size_t{8192000} * 1024,
       size_t{16384000} * 1024},
      {"MemAvailable: 5 kB\nMemTotal: 7 kB", 5 * 1024, 7 * 1024},
      {"MemTotalX: 9 kB\nMemTotal: 7 kB\n", 0, 7 * 1024},
      {"MemTotal: kB\nMemAvailable: 99999999999999999999999 kB\n", 0, 0},
      {"MemTotal: 18446744073709551615 kB\n", 0, 0},
      {"", 0, 0},
  };
  for (const auto& one : cases) {
    const MemoryFigures figures = SystemMemoryOf(one.text);
    EXPECT_EQ(figures.availableBytes, one.available) << one.text;
    EXPECT_EQ(figures.totalBytes, one.total) << one.text;
  }
  // This machine's own figures agree with /proc/meminfo as read here.
  std::ifstream file("/proc/meminfo");
  std::ostringstream text;
  text << file.rdbuf();
  const MemoryFigures now = CurrentMemoryFigures();
  EXPECT_GT(now.totalBytes, 0u);
  EXPECT_EQ(now.totalBytes, SystemMemoryOf(text.str()).totalBytes);
  EXPECT_LE(now.availableBytes, now.totalBytes);
}

}  // namespace
