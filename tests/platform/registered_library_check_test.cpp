// The check of a registered library's path: every folder on the way, every
// entry met (links included) and the file itself belong to root or the user
// and no one else may write them, except that root's sticky folders count as
// closed; links are followed as the kernel follows them. Cases that give a
// file or folder to another account need root (chown); without it they are
// left out. The refusal's report is seen through the running service
// (tests/operations_sign/registered_library_test.cpp).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/registered_library_check.h"
#include "test_support.h"

namespace {

using testsupport::WriteFile;

constexpr uid_t kOtherAccount = 4242;

class RegisteredLibraryCheck : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0); }
  // A folder of `mode` (the umask left out) under the test folder.
  std::string Folder(const std::string& name, unsigned mode) {
    const std::string path = dir_ / name;
    EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }
  std::string File(const std::string& path, unsigned mode = 0644) {
    WriteFile(path, "library");
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }
  static bool GiveAway(const std::string& path) {
    return geteuid() == 0 && lchown(path.c_str(), kOtherAccount, kOtherAccount) == 0;
  }

  testsupport::TempDir dir_;
};

TEST_F(RegisteredLibraryCheck, FoldersFilesAndLinksOnTheWay) {
  const std::string closed = Folder("closed", 0755);
  const std::string own = File(closed + "/lib.so");
  const std::string open = Folder("open", 0777);
  const std::string group = Folder("group", 0775);
  const std::string below = open + "/below";
  ASSERT_EQ(mkdir(below.c_str(), 0755), 0);
  ASSERT_EQ(symlink(own.c_str(), (closed + "/link.so").c_str()), 0);
  ASSERT_EQ(symlink("../closed/./lib.so", (closed + "/relative.so").c_str()), 0);
  ASSERT_EQ(symlink(own.c_str(), (open + "/link.so").c_str()), 0);
  ASSERT_EQ(symlink(File(open + "/lib.so").c_str(), (closed + "/to-open.so").c_str()), 0);
  ASSERT_EQ(symlink(closed.c_str(), (dir_ / "closed-link").c_str()), 0);
  ASSERT_EQ(symlink("loop-b", (closed + "/loop-a").c_str()), 0);
  ASSERT_EQ(symlink("loop-a", (closed + "/loop-b").c_str()), 0);
  struct Case {
    std::string path;
    std::string why;  // empty: passes
  } cases[] = {
      {own, ""},
      {closed + "/link.so", ""},
      {closed + "/relative.so", ""},
      {dir_ / "closed-link/lib.so", ""},
      {closed + "/../closed/lib.so", ""},
      {File(closed + "/group-writable.so", 0664), closed + "/group-writable.so is writable by its group"},
      {File(closed + "/others-writable.so", 0646), closed + "/others-writable.so is writable by others"},
      {open + "/lib.so", "the folder " + open + " is writable by others"},
      {File(below + "/lib.so"), "the folder " + open + " is writable by others"},
      {File(group + "/lib.so"), "the folder " + group + " is writable by its group"},
      {open + "/link.so", "the folder " + open + " is writable by others"},
      {closed + "/to-open.so", "the folder " + open + " is writable by others"},
      {closed + "/loop-a", "passes through too many links"},
      {closed + "/missing.so", closed + "/missing.so cannot be read"},
      {own + "/x.so", own + " is not a folder"},
      {closed, "is not a regular file"},
      {"/dev/null", "/dev/null is not a regular file"},
      {"relative.so", "not an absolute path"},
      {"", "not an absolute path"},
      {own + std::string(1, '\0'), "not an absolute path"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(platform::OnlyOwnersCanChange(c.path, &why), c.why.empty()) << c.path << ": " << why;
    if (!c.why.empty()) {
      EXPECT_NE(why.find(c.why), std::string::npos) << c.path << ": " << why;
    }
  }
  EXPECT_TRUE(platform::OnlyOwnersCanChange(own));
}

// What belongs to another account: the file, a folder on the way, a link, an
// entry of root's sticky folder; and a sticky folder that is not root's.
TEST_F(RegisteredLibraryCheck, AnythingOfAnotherAccountsOnTheWayIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving files to another account needs root";
  const std::string closed = Folder("closed", 0755);
  const std::string theirs = Folder("theirs", 0755);
  const std::string sticky = Folder("sticky", 01777);
  const std::string theirSticky = Folder("their-sticky", 01777);
  const std::string own = File(closed + "/lib.so");
  ASSERT_TRUE(GiveAway(File(closed + "/their.so")));
  ASSERT_TRUE(GiveAway(theirs));
  File(theirs + "/lib.so");
  ASSERT_EQ(symlink(own.c_str(), (closed + "/their-link.so").c_str()), 0);
  ASSERT_TRUE(GiveAway(closed + "/their-link.so"));
  ASSERT_TRUE(GiveAway(File(sticky + "/their.so")));
  File(sticky + "/own.so");
  ASSERT_TRUE(GiveAway(theirSticky));
  File(theirSticky + "/own.so");
  const std::string other = " belongs to another account (uid " + std::to_string(kOtherAccount) + ")";
  struct Case {
    std::string path;
    std::string why;
  } cases[] = {
      {closed + "/their.so", closed + "/their.so" + other},
      {theirs + "/lib.so", theirs + other},
      {closed + "/their-link.so", closed + "/their-link.so" + other},
      {sticky + "/their.so", sticky + "/their.so" + other},
      {sticky + "/own.so", ""},
      {theirSticky + "/own.so", theirSticky + other},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(platform::OnlyOwnersCanChange(c.path, &why), c.why.empty()) << c.path << ": " << why;
    if (!c.why.empty()) {
      EXPECT_NE(why.find(c.why), std::string::npos) << c.path << ": " << why;
    }
  }
}

}  // namespace
