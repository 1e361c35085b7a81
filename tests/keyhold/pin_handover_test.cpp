// The PIN hand-over between keyhold and Quorrel, with a scripted pinentry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "keyhold/pin_handover_block.h"
#include "keyhold_library.h"
#include "pin_handover.h"
#include "platform/known_folders.h"
#include "platform/named_mutex.h"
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
    unsetenv("FAKE_PINENTRY_REPEAT");
    unsetenv("CORVANE_PIN_TIMEOUT");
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

// Only the user's cancel reads as a cancel (2): a pinentry that does not
// start or breaks off is "no PIN dialog" (-2), a PIN the block cannot hold is
// too long (0), and a dialog nobody answers ends after the PIN timeout (-3),
// also when the PIN program itself hangs.
TEST_F(PinHandOver, FailuresAreToldApartFromACancel) {
  testsupport::TempDir hangingFolder;
  const std::string hanging = hangingFolder.path() + "/";
  testsupport::WriteFile(hanging + "Quorrel", "#!/bin/sh\nexec sleep 600 >/dev/null 2>&1\n");
  ASSERT_EQ(chmod((hanging + "Quorrel").c_str(), 0700), 0);
  struct Case {
    const char* name;
    std::string folder, pinentry, mode, pin, repeat;
    const char* timeout;
    int result;
  };
  const std::string fake = testsupport::SourceDir() + "/tests/keyhold/fake_pinentry.sh";
  const std::vector<Case> cases = {
      {"pinentry missing", folder_, "/nonexistent/pinentry", "pin", "1234", "1", "60", -2},
      {"pinentry breaks off", folder_, fake, "die", "", "1", "60", -2},
      {"pin over the block's limit", folder_, fake, "pin", std::string(1000, 'p'), "40", "60", 0},
      {"pinentry never answers", folder_, fake, "hang", "", "1", "1", -3},
      {"PIN program never ends", hanging, fake, "pin", "1234", "1", "1", -3},
  };
  for (const Case& c : cases) {
    setenv("PINENTRY_PROGRAM", c.pinentry.c_str(), 1);
    setenv("FAKE_PINENTRY_REPEAT", c.repeat.c_str(), 1);
    setenv("CORVANE_PIN_TIMEOUT", c.timeout, 1);
    Answer(c.mode, c.pin);
    std::u16string out = u"untouched";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runPinHandOver(c.folder, out.data(), 512, false), c.result) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40)) << c.name;
    EXPECT_EQ(out, u"untouched") << c.name;
    EXPECT_FALSE(BlockRemains()) << c.name;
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

// keyhold and Quorrel find the block in the same runtime folder: with an
// XDG_RUNTIME_DIR open to all, where another account left a file under the
// block's name, both give way to the folder under the local application
// data and the PIN arrives.
TEST_F(PinHandOver, KeyholdAndQuorrelMeetOutsideARuntimeFolderOpenToAll) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another account needs root";
  const std::string open = home_.path() + "/open-run";
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  const std::string planted = open + "/" + platform::SanitizedObjectName(kPinBlockName) + ".shm";
  testsupport::WriteFile(planted, std::string(kPinBlockSize, 'x'));
  ASSERT_EQ(chmod(planted.c_str(), 0600), 0);
  ASSERT_EQ(chown(planted.c_str(), 4242, 4242), 0);  // another account's
  setenv("XDG_RUNTIME_DIR", open.c_str(), 1);  // the ScopedHome puts it back
  Answer("pin", "135790");
  std::u16string out(600, u'\0');
  EXPECT_EQ(runPinHandOver(folder_, out.data(), 512, false), 1);
  EXPECT_EQ(std::u16string(out.c_str()), u"135790");
  EXPECT_EQ(testsupport::ReadFile(planted), std::string(kPinBlockSize, 'x'));
  EXPECT_EQ(platform::SharedMemory::Path(kPinBlockName).rfind(platform::LocalAppDataDir() + "/Run/", 0), 0u);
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
  REQUIRE_PEER(testsupport::FileExists("/usr/bin/pinentry-tty"), "pinentry-tty");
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
