// The folders of LD_LIBRARY_PATH are found as glibc's loader finds them (an
// empty entry, before, after or between separators, ":" or ";", names the
// working folder; a relative entry lies in it, as it is at the time of the
// check) and are closed to pages as folders: no new file directly in one,
// while a file in it is read and its subfolders are written as anywhere in
// the page folders. An entry hanging on a "$" token other than $ORIGIN
// closes every folder below the folder before the token. Checked through
// the guard of page-named paths, in the download folder of a home of the
// test's own.
#include <gtest/gtest.h>

#include <limits.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "toolkit/page_file.h"

namespace {

using toolkit::PrivatePlaceKind;

class LoaderFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr);
    downloads_ = home_.path() + "/Downloads";
    for (const char* folder : {"work/lib/sub", "work/sub", "lib/sub", "other/sub"}) {
      std::filesystem::create_directories(downloads_ + "/" + folder);
    }
  }
  void TearDown() override { ASSERT_EQ(chdir(saved_), 0); }

  // True when a page may create `path` (a new file).
  static bool MayCreate(const std::string& path) { return toolkit::PlaceForNewPageFile(path).folder.is_open(); }
  static bool MayRead(const std::string& path) { return toolkit::OpenRegularFileForReading(path).is_open(); }

  testsupport::ScopedHome home_;
  std::string downloads_;
  char saved_[PATH_MAX] = {};
};

TEST_F(LoaderFolders, EmptyAndRelativeEntriesCloseTheirFolderInTheWorkingFolder) {
  struct Row {
    std::string name;
    std::string libraryPath;
    std::string workingFolder;  // under the download folder
    std::string closed;         // the folder closed to new files, under the download folder ("" none)
    PrivatePlaceKind kind;
  };
  const std::vector<Row> rows = {
      {"trailing empty entry", "/opt/vendor/lib:", "work", "work", PrivatePlaceKind::kLoaderFolder},
      {"leading empty entry", ":/opt/vendor/lib", "work", "work", PrivatePlaceKind::kLoaderFolder},
      {"empty entry between two", "/opt/a::/opt/b", "work", "work", PrivatePlaceKind::kLoaderFolder},
      {"empty entry after a semicolon", "/opt/a;", "work", "work", PrivatePlaceKind::kLoaderFolder},
      {"the entry \".\"", ".", "work", "work", PrivatePlaceKind::kLoaderFolder},
      {"relative entry", "lib", "work", "work/lib", PrivatePlaceKind::kLoaderFolder},
      {"relative entry going up", "/opt/a:../lib", "work", "lib", PrivatePlaceKind::kLoaderFolder},
      {"empty entry, another working folder", ":", "other", "other", PrivatePlaceKind::kLoaderFolder},
      {"relative entry with $PLATFORM", "work/$PLATFORM", "", "work", PrivatePlaceKind::kLoaderTree},
      {"absolute entries only", "/opt/a:/opt/b", "work", "", PrivatePlaceKind::kNone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name + ": LD_LIBRARY_PATH=" + row.libraryPath);
    const testsupport::ScopedEnvironmentValue libraryPath("LD_LIBRARY_PATH", row.libraryPath.c_str());
    ASSERT_EQ(chdir((downloads_ + "/" + row.workingFolder).c_str()), 0);
    // Where the working folder is not closed, pages write in it.
    const std::string working = downloads_ + "/" + row.workingFolder;
    if (row.closed != row.workingFolder) {
      EXPECT_TRUE(MayCreate(working + "/libplanted.so.1"));
    }
    if (row.closed.empty()) continue;
    const std::string closed = downloads_ + "/" + row.closed;
    testsupport::WriteFile(closed + "/doc.txt", "in a folder the loader searches\n");
    EXPECT_FALSE(MayCreate(closed + "/libplanted.so.1"));
    EXPECT_TRUE(MayRead(closed + "/doc.txt"));
    EXPECT_EQ(MayCreate(closed + "/sub/libplanted.so.1"), row.kind == PrivatePlaceKind::kLoaderFolder);
    const toolkit::GuardedPlace held = toolkit::GuardedPlaceHolding(closed, true);
    EXPECT_EQ(held.kind, row.kind);
    EXPECT_EQ(held.place, std::filesystem::canonical(closed).string());
    // Reading a page folder is never held by a folder the loader searches.
    EXPECT_EQ(toolkit::GuardedPlaceHolding(closed, false).kind, PrivatePlaceKind::kNone);
  }
  // The download folder itself stays open while the loader searches none of it.
  EXPECT_TRUE(MayCreate(downloads_ + "/libplanted.so.1"));
}

}  // namespace
