// The check of a registered library's path: every folder on the way, every
// entry met (links included) and the file itself belong to root or the user
// and no one else may write them, except that root's sticky folders count as
// closed, and none of them lies in a folder that pages may write (the
// download folder, the listed page folders); links are followed as the
// kernel follows them. Cases that give a
// file or folder to another account need root (chown); without it they are
// left out. The refusal's report is seen through the running service
// (tests/operations_sign/registered_library_test.cpp).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/page_folders.h"
#include "platform/registered_library_check.h"
#include "test_support.h"

namespace {

using testsupport::WriteFile;

constexpr uid_t kOtherAccount = 4242;

class RegisteredLibraryCheck : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0); }
  void TearDown() override { platform::SetListedPageFolders({}); }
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

// Where pages write: the download folder of HOME and a listed page folder,
// reached directly, below, through a link that lies there and through a link
// elsewhere whose target lies there. A document folder, where pages only
// read, does not count. The page-folder rule alone asks nothing of owners.
TEST_F(RegisteredLibraryCheck, NothingOnTheWayLiesWherePagesWrite) {
  const testsupport::ScopedHome home;
  const std::string downloads = home.path() + "/Downloads";
  const std::string documents = home.path() + "/Documents";
  const std::string listed = Folder("listed", 0755);
  for (const std::string& folder : {downloads, documents, downloads + "/vendor", home.path() + "/vendor"}) {
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
  }
  platform::SetListedPageFolders({listed});
  const std::string closed = Folder("closed", 0755);
  const std::string own = File(closed + "/lib.so");
  const std::string open = Folder("open", 0777);
  File(open + "/lib.so");
  ASSERT_EQ(symlink(own.c_str(), (downloads + "/link.so").c_str()), 0);
  ASSERT_EQ(symlink(downloads.c_str(), (closed + "/downloads").c_str()), 0);
  ASSERT_EQ(symlink(File(downloads + "/target.so").c_str(), (closed + "/to-downloads.so").c_str()), 0);
  // Registered as ~/vendor/libskf.so, a link to ~/vendor-v2/libskf.so, where a page may write.
  ASSERT_EQ(mkdir((listed + "/vendor-v2").c_str(), 0755), 0);
  ASSERT_EQ(symlink((listed + "/vendor-v2/libskf.so").c_str(), (home.path() + "/vendor/libskf.so").c_str()), 0);
  File(listed + "/vendor-v2/libskf.so");
  const std::string written = " is one that pages may write";
  struct Case {
    std::string path;
    std::string why;  // empty: passes
  } cases[] = {
      {own, ""},
      {File(documents + "/lib.so"), ""},
      {File(downloads + "/lib.so"), "the folder " + downloads + written},
      {File(downloads + "/vendor/lib.so"), "the folder " + downloads + written},
      {downloads + "/link.so", "the folder " + downloads + written},
      {closed + "/downloads/lib.so", "the folder " + downloads + written},
      {closed + "/to-downloads.so", "the folder " + downloads + written},
      {File(listed + "/lib.so"), "the folder " + listed + written},
      {home.path() + "/vendor/libskf.so", "the folder " + listed + written},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(platform::OnlyOwnersCanChange(c.path, &why), c.why.empty()) << c.path << ": " << why;
    EXPECT_EQ(platform::OutsidePageWriteFolders(c.path, &why), c.why.empty()) << c.path << ": " << why;
    if (!c.why.empty()) {
      EXPECT_NE(why.find(c.why), std::string::npos) << c.path << ": " << why;
    }
  }
  EXPECT_FALSE(platform::OnlyOwnersCanChange(open + "/lib.so"));
  EXPECT_TRUE(platform::OutsidePageWriteFolders(open + "/lib.so"));
  EXPECT_FALSE(platform::OutsidePageWriteFolders(closed));
  platform::SetListedPageFolders({});
  EXPECT_TRUE(platform::OnlyOwnersCanChange(listed + "/lib.so"));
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
