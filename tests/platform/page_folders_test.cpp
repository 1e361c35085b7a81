// The page folders: the user's document folders from user-dirs.dirs (else
// their usual names under HOME) to read, the download folder alone to write,
// and the listed folders for both; only existing folders, resolved, never
// HOME or "/".
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/page_folders.h"
#include "test_support.h"

namespace {

using platform::PageFolderAccess;
using platform::PageFolders;

class PageFolderModel : public ::testing::Test {
 protected:
  void TearDown() override { platform::SetListedPageFolders({}); }

  std::string Make(const std::string& relative) {
    const std::string path = home_.path() + "/" + relative;
    EXPECT_EQ(testsupport::RunCommand("mkdir -p " + testsupport::ShellQuote(path)).exitCode, 0);
    return path;
  }
  void UserDirs(const std::string& text) {
    Make(".config");
    testsupport::WriteFile(home_.path() + "/.config/user-dirs.dirs", text);
  }

  testsupport::ScopedHome home_;
};

TEST_F(PageFolderModel, WithoutUserDirsTheUsualFoldersThatExistCount) {
  EXPECT_TRUE(PageFolders(PageFolderAccess::kRead).empty());
  EXPECT_TRUE(PageFolders(PageFolderAccess::kWrite).empty());
  const std::string documents = Make("Documents");
  const std::string downloads = Make("Downloads");
  Make("Videos");
  const std::vector<std::string> read = PageFolders(PageFolderAccess::kRead);
  EXPECT_EQ(read, (std::vector<std::string>{documents, downloads, home_.path() + "/Videos"}));
  EXPECT_EQ(PageFolders(PageFolderAccess::kWrite), std::vector<std::string>{downloads});
  EXPECT_TRUE(platform::InPageFolder(documents + "/a/b.txt", PageFolderAccess::kRead));
  EXPECT_FALSE(platform::InPageFolder(documents + "/a/b.txt", PageFolderAccess::kWrite));
  EXPECT_FALSE(platform::InPageFolder(home_.path() + "/Documents2/x", PageFolderAccess::kRead));
  EXPECT_FALSE(platform::InPageFolder(home_.path() + "/notes.txt", PageFolderAccess::kRead));
}

TEST_F(PageFolderModel, UserDirsEntriesNameTheFoldersAndAnEntryOfHomeTurnsOneOff) {
  const std::string docs = Make("Dokumente");
  const std::string outside = Make("elsewhere/Ablage");
  Make("Documents");
  const std::string downloads = Make("Downloads");
  UserDirs("# written by xdg-user-dirs-update\n"
           "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
           "XDG_PICTURES_DIR=\"" + outside + "\"\n"
           "XDG_DOWNLOAD_DIR=\"$HOME/\"\n"
           "XDG_DESKTOP_DIR=\"$HOME\"\n"
           "XDG_MUSIC_DIR=relative/not/quoted\n"
           "XDG_VIDEOS_DIR=\"relative\"\n");
  EXPECT_EQ(PageFolders(PageFolderAccess::kRead), (std::vector<std::string>{docs, downloads, outside}));
  EXPECT_EQ(PageFolders(PageFolderAccess::kWrite), std::vector<std::string>{downloads});
}

TEST_F(PageFolderModel, ListedFoldersCountForBothAndLinksAreResolved) {
  const std::string shared = Make("work/shared");
  ASSERT_EQ(symlink(shared.c_str(), (home_.path() + "/Downloads").c_str()), 0);
  platform::SetListedPageFolders({home_.path() + "/work/../work/shared", home_.path() + "/missing", home_.path(), "/"});
  EXPECT_EQ(PageFolders(PageFolderAccess::kRead), std::vector<std::string>{shared});
  EXPECT_EQ(PageFolders(PageFolderAccess::kWrite), std::vector<std::string>{shared});
}

std::vector<std::string>& ReportedLines() {
  static std::vector<std::string> lines;
  return lines;
}

// User-dirs entries that are "/", hold a home, belong to another account, or
// (for a service run as root, as the tests run) lie outside the home give
// way to their default; each is told once however often the folders are
// worked out.
TEST_F(PageFolderModel, UserDirsEntriesThatAreNotTheUsersOwnGiveWayToTheirDefaults) {
  const std::string documents = Make("Documents");
  const std::string downloads = Make("Downloads");
  const std::string others = Make("others");
  ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
  const std::string rootOutside = geteuid() == 0 ? "the service runs as root and the folder lies outside the home"
                                                 : "the folder is not the user's own (owner uid 0)";
  struct Case {
    std::string entry;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"$HOME/..", "it is or holds the home " + home_.path()},
      {"/etc", rootOutside},
      {"$HOME/others", "the folder is not the user's own (owner uid 65534)"},
      {"/", "it is /"},
  };
  platform::SetLeftOutFolderReport([](const std::string& line) { ReportedLines().push_back(line); });
  for (const Case& c : cases) {
    ReportedLines().clear();
    UserDirs("XDG_DOCUMENTS_DIR=\"" + c.entry + "\"\nXDG_DOWNLOAD_DIR=\"" + c.entry + "\"\n");
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(PageFolders(PageFolderAccess::kRead), (std::vector<std::string>{documents, downloads})) << c.entry;
      EXPECT_EQ(PageFolders(PageFolderAccess::kWrite), std::vector<std::string>{downloads}) << c.entry;
      EXPECT_FALSE(platform::InPageFolder(home_.path() + "/others/x", PageFolderAccess::kRead)) << c.entry;
    }
    for (const char* key : {"XDG_DOCUMENTS_DIR", "XDG_DOWNLOAD_DIR"}) {
      const std::string line = "user-dirs " + std::string(key) + " " + c.entry.substr(0, c.entry.find('$')) +
                               (c.entry[0] == '$' ? home_.path() + c.entry.substr(5) : "") + " left out: " + c.why +
                               "; its default under HOME applies";
      EXPECT_EQ(std::count(ReportedLines().begin(), ReportedLines().end(), line), 1) << line;
    }
    EXPECT_EQ(ReportedLines().size(), 2u);
  }
  platform::SetLeftOutFolderReport(nullptr);
}

TEST_F(PageFolderModel, AFolderThatIsHomeNeverCounts) {
  ASSERT_EQ(symlink(home_.path().c_str(), (home_.path() + "/Documents").c_str()), 0);
  EXPECT_TRUE(PageFolders(PageFolderAccess::kRead).empty());
}

}  // namespace
