// The PIN hand-over between keyhold and Quorrel, with a scripted pinentry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "keyhold/pin_handover_block.h"
#include "keyhold_library.h"
#include "pin_handover.h"
#include "platform/shared_memory.h"
#include "test_support.h"

namespace keyhold {
namespace {

using keyhold_test::Utf16;
using testsupport::RunCommand;
using testsupport::ShellQuote;

class PinHandOver : public ::testing::Test {
 protected:
  void SetUp() override {
    // keyhold installed in a folder whose path holds blanks.
    folder_ = dir_.path() + "/Program Files/x86/";
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(folder_)).exitCode, 0);
    std::string quorrel = testsupport::BinDir() + "/x86/Quorrel";
    ASSERT_EQ(symlink(quorrel.c_str(), (folder_ + "Quorrel").c_str()), 0);
    setenv("PINENTRY_PROGRAM", (testsupport::SourceDir() + "/tests/keyhold/fake_pinentry.sh").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("FAKE_PINENTRY_MODE");
    unsetenv("FAKE_PINENTRY_PIN");
    unsetenv("PINENTRY_PROGRAM");
  }
  static void Answer(const std::string& mode, const std::string& pin = {}) {
    setenv("FAKE_PINENTRY_MODE", mode.c_str(), 1);
    setenv("FAKE_PINENTRY_PIN", pin.c_str(), 1);
  }
  static bool BlockRemains() {
    struct stat st {};
    return stat((platform::SharedMemory::Path(kPinBlockName)).c_str(), &st) == 0;
  }

  testsupport::ScopedHome home_;
  testsupport::TempDir dir_;
  std::string folder_;
};

TEST_F(PinHandOver, ResultsForEachAnswer) {
  struct Case {
    const char* name;
    std::string mode;
    std::string pin;
    size_t capacity;
    int result;
    std::u16string out;  // the output buffer afterwards
  };
  const std::u16string untouched = u"untouched";
  const std::vector<Case> cases = {
      {"pin", "pin", "123456", 512, 1, u"123456"},
      {"chinese pin", "pin", "\u5bc6\u7801 12", 512, 1, u"\u5bc6\u7801 12"},
      {"511 characters", "pin", std::string(511, 'a'), 512, 1, std::u16string(511, u'a')},
      {"512 characters", "pin", std::string(512, 'a'), 512, 0, untouched},
      {"longer than the block's read part", "pin", std::string(2000, 'b'), 512, 0, untouched},
      {"not below the capacity", "pin", "12345", 5, 0, untouched},
      {"cancel", "cancel", "", 512, 2, u""},
      {"empty pin", "pin", "", 512, 2, u""},
  };
  for (bool privateDesktop : {false, true}) {
    for (const Case& c : cases) {
      Answer(c.mode, c.pin);
      std::u16string out(600, u'\0');
      std::copy(untouched.begin(), untouched.end(), out.begin());
      int result = runPinHandOver(folder_, out.data(), c.capacity, privateDesktop);
      EXPECT_EQ(result, c.result) << c.name;
      EXPECT_EQ(std::u16string(out.c_str()), c.out) << c.name;
      EXPECT_FALSE(BlockRemains()) << c.name;
    }
  }
}

TEST_F(PinHandOver, MissingProgramAndMissingBuffer) {
  Answer("pin", "1234");
  std::u16string out = u"untouched";
  size_t before = desktopSwitches().size();
  testsupport::TempDir empty;
  EXPECT_EQ(runPinHandOver(empty.path() + "/", out.data(), 512, true), -2);
  EXPECT_EQ(out, u"untouched");
  // The user's desktop is shown again before the failure returns.
  ASSERT_GE(desktopSwitches().size(), before + 4);
  EXPECT_EQ(desktopSwitches()[before], "create PINDeskTop");
  EXPECT_EQ(desktopSwitches().back(), "close PINDeskTop");
  EXPECT_EQ(runPinHandOver(empty.path() + "/", out.data(), 512, false), -2);
  // Only an absolute folder is used: nothing is looked up through a search path.
  EXPECT_EQ(runPinHandOver("", out.data(), 512, false), -2);
  EXPECT_EQ(runPinHandOver("x86/", out.data(), 512, false), -2);
  EXPECT_EQ(runPinHandOver(folder_, nullptr, 512, false), -1);
  EXPECT_EQ(runPinHandOver(folder_, out.data(), 0, false), -1);
  EXPECT_FALSE(BlockRemains());
}

TEST_F(PinHandOver, ABlockHeldByAnotherIsNotUsed) {
  Answer("pin", "1234");
  auto other = platform::SharedMemory::Create(kPinBlockName, kPinBlockSize);
  ASSERT_TRUE(other);
  static_cast<char16_t*>(other->data())[0] = u'x';
  std::u16string out = u"untouched";
  EXPECT_EQ(runPinHandOver(folder_, out.data(), 512, false), -2);
  EXPECT_EQ(out, u"untouched");
  EXPECT_EQ(static_cast<const char16_t*>(other->data())[0], u'x');  // neither written nor wiped
}

TEST_F(PinHandOver, QuorrelChecksItsArgumentAndTheBlock) {
  Answer("pin", "1234");
  std::string quorrel = ShellQuote(testsupport::BinDir() + "/x86/Quorrel");
  EXPECT_EQ(RunCommand(quorrel).exitCode, 2);
  EXPECT_EQ(RunCommand(quorrel + " 00000000-0000-0000-0000-000000000000").exitCode, 2);
  EXPECT_EQ(RunCommand(quorrel + " " + kPinLaunchArgument).exitCode, 3);  // no block
  auto block = platform::SharedMemory::Create(kPinBlockName, kPinBlockSize);
  ASSERT_TRUE(block);
  EXPECT_EQ(RunCommand(quorrel + " " + kPinLaunchArgument).exitCode, 0);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(block->data())), u"1234");
  setenv("PINENTRY_PROGRAM", "fake_pinentry.sh", 1);  // not absolute: refused
  EXPECT_EQ(RunCommand(quorrel + " " + kPinLaunchArgument).exitCode, 4);
}

TEST_F(PinHandOver, QuorrelSpeaksToTheRealPinentryTty) {
  if (!testsupport::FileExists("/usr/bin/pinentry-tty")) GTEST_SKIP() << "pinentry-tty is not installed";
  auto block = platform::SharedMemory::Create(kPinBlockName, kPinBlockSize);
  ASSERT_TRUE(block);
  setenv("PINENTRY_PROGRAM", "/usr/bin/pinentry-tty", 1);
  auto run = RunCommand("python3 " + ShellQuote(testsupport::SourceDir() + "/tests/keyhold/pinentry_tty_driver.py") +
                        " 'pin 4321' " + ShellQuote(folder_ + "Quorrel") + " " + kPinLaunchArgument);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(block->data())), u"pin 4321");
}

}  // namespace
}  // namespace keyhold
