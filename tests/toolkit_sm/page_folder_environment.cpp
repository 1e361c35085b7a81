// The files these tests digest lie in PageFilesDir folders; the digest
// functions read only inside page folders, so the folder that holds them is
// listed for the whole test program, as the service lists [pagefolders].
#include <gtest/gtest.h>

#include "platform/page_folders.h"
#include "test_support.h"

namespace {

class ListedPageFolder : public ::testing::Environment {
 public:
  void SetUp() override { platform::SetListedPageFolders({testsupport::PageFilesBase()}); }
  void TearDown() override { platform::SetListedPageFolders({}); }
};

[[maybe_unused]] ::testing::Environment* const kListedPageFolder =
    ::testing::AddGlobalTestEnvironment(new ListedPageFolder);

}  // namespace
