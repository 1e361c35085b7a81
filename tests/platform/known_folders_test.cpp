// The runtime folder that the named mutexes and the named shared memory of
// every program live in: $XDG_RUNTIME_DIR when it is a private folder of the
// user's (not a link, no group or other access), else a folder of the user's
// own under the local application data, made 0700 and refused when it is a
// link or others may enter it.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/known_folders.h"
#include "test_support.h"

namespace {

TEST(RuntimeFolder, IsXdgRuntimeDirOrAPrivateFolderUnderTheLocalApplicationData) {
  testsupport::ScopedHome home;
  EXPECT_EQ(platform::RuntimeDir(), home.path() + "/run");

  unsetenv("XDG_RUNTIME_DIR");  // the ScopedHome puts it back
  const std::string run = platform::LocalAppDataDir() + "/Run";
  EXPECT_EQ(run, home.path() + "/.local/share/corvane/Run");
  EXPECT_EQ(platform::RuntimeDir(), run);
  struct stat st {};
  ASSERT_EQ(lstat(run.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());

  // Others may enter it: not ours to use.
  ASSERT_EQ(chmod(run.c_str(), 0755), 0);
  EXPECT_EQ(platform::RuntimeDir(), "");
  // A link in its place, even to a private folder.
  ASSERT_EQ(rmdir(run.c_str()), 0);
  ASSERT_EQ(mkdir((home.path() + "/elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(symlink((home.path() + "/elsewhere").c_str(), run.c_str()), 0);
  EXPECT_EQ(platform::RuntimeDir(), "");
}

// An XDG_RUNTIME_DIR that others may enter or write, that is a link (even to
// a private folder) or that another account owns gives way to the folder
// under the local application data.
TEST(RuntimeFolder, OnlyAPrivateXdgRuntimeDirIsUsed) {
  testsupport::ScopedHome home;
  const std::string fallback = platform::LocalAppDataDir() + "/Run";
  const std::string named = home.path() + "/named";
  const std::string target = home.path() + "/target";
  ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
  struct Case {
    const char* what;
    unsigned mode;  // of a folder `named`; 0: a link to `target`
    uid_t owner;
    bool used;
  } cases[] = {
      {"private", 0700, geteuid(), true},
      {"open to all", 0777, geteuid(), false},
      {"sticky and open to all", 01777, geteuid(), false},
      {"readable by others", 0705, geteuid(), false},
      {"enterable by the group", 0710, geteuid(), false},
      {"a link to a private folder", 0, geteuid(), false},
      {"another account's", 0700, geteuid() + 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.mode == 0) {
      ASSERT_EQ(symlink(target.c_str(), named.c_str()), 0);
    } else {
      ASSERT_EQ(mkdir(named.c_str(), 0700), 0);
      ASSERT_EQ(chmod(named.c_str(), c.mode), 0);
      if (c.owner != geteuid() && chown(named.c_str(), c.owner, getegid()) != 0) {
        rmdir(named.c_str());
        continue;  // only root gives a folder away
      }
    }
    setenv("XDG_RUNTIME_DIR", named.c_str(), 1);  // the ScopedHome puts it back
    EXPECT_EQ(platform::RuntimeDir(), c.used ? named : fallback);
    if (c.mode == 0) {
      ASSERT_EQ(unlink(named.c_str()), 0);
    } else {
      ASSERT_EQ(rmdir(named.c_str()), 0);
    }
  }
}

}  // namespace
