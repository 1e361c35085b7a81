// The runtime folder that the named mutexes and the named shared memory of
// every program live in: $XDG_RUNTIME_DIR when the user owns it, else a
// folder of the user's own under the local application data, made 0700 and
// refused when it is a link or others may enter it.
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

}  // namespace
