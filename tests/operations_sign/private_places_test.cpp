// The service's private places keep pages out of no more than they must,
// through the running service as a page drives it. A program folder laid
// out as scripts/run lays it out (dorv.so and hwsnap.so linked to the
// build's, x86 linked to keyhold's folder), directly in the home or inside
// the download folder, leaves the document folders, the download folder
// and a listed folder to pages, while the program folder itself and the x86
// link's target stay refused. A page folder that a private place holds is
// named at start-up with the place, and a path refused there names the
// place in its line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "page_routes.h"
#include "sign_client.h"

namespace {

using signtest::Code;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr const char* kRead = signtest::kPathNotRead;
constexpr const char* kWrite = signtest::kPathNotWritten;

std::string Real(const std::string& path) { return std::filesystem::canonical(path).string(); }

class PrivatePlaces : public ::testing::Test {
 protected:
  static std::string Home() { return home_->path(); }

  static void SetUpTestSuite() {
    home_ = new testsupport::ScopedHome;
    user_ = new signtest::StoreUser;
    installed_ = user_->Install();
    for (const char* folder : {"Documents", "Downloads", "listed"}) std::filesystem::create_directories(Home() + "/" + folder);
  }
  static void TearDownTestSuite() {
    delete user_;
    delete home_;
  }
  void SetUp() override { ASSERT_TRUE(installed_) << user_->error; }

  static inline testsupport::ScopedHome* home_ = nullptr;
  static inline signtest::StoreUser* user_ = nullptr;
  static inline bool installed_ = false;
};

// For a program folder in the home and one in the download folder, each
// route on each kind of place.
TEST_F(PrivatePlaces, AProgramFolderBesideTheModulesLeavesThePageFoldersToPages) {
  struct Layout {
    std::string name;
    std::string base;  // the folder the program folder is made in
  };
  const std::string home = Home();
  for (const Layout& layout : {Layout{"home", home}, Layout{"download folder", home + "/Downloads"}}) {
    SCOPED_TRACE(layout.name);
    // keyhold's folder, where the program folder's x86 link leads, inside
    // the download folder.
    const testsupport::TempDir keyhold(home + "/Downloads");
    testsupport::SealhostProcess::Options options;
    options.programFolderBase = layout.base;
    options.programLinks = {{testsupport::BinDir() + "/dorv.so", "dorv.so"},
                            {testsupport::BinDir() + "/hwsnap.so", "hwsnap.so"},
                            {keyhold.path(), "x86"}};
    options.pageFolders = {home + "/listed"};
    testsupport::SealhostProcess service(options);
    ASSERT_TRUE(service.Start()) << service.Error();
    // The modules are loaded by their names in the program folder.
    const std::string maps = ReadFile("/proc/" + std::to_string(service.pid()) + "/maps");
    ASSERT_NE(maps.find(testsupport::BinDir() + "/dorv.so"), std::string::npos) << maps;
    ASSERT_NE(maps.find(testsupport::BinDir() + "/hwsnap.so"), std::string::npos) << maps;

    signtest::PageRoutes routes(service, home + "/Downloads");
    ASSERT_TRUE(routes.ListCertificates());
    const std::string program = service.programFolder();
    routes.ExpectPlaces({
        {"document folder", home + "/Documents/doc.txt", home + "/Documents/new.txt", "0", kWrite},
        {"download folder", home + "/Downloads/doc.txt", home + "/Downloads/new.txt", "0", "0"},
        {"listed folder", home + "/listed/doc.txt", home + "/listed/new.txt", "0", "0"},
        {"program folder", program + "/doc.txt", program + "/libnew.so", kRead, kWrite},
        {"x86 link's target", keyhold.path() + "/doc.txt", keyhold.path() + "/libnew.so", kRead, kWrite},
    });
    // No page folder is held by a private place.
    EXPECT_EQ(service.LogText().find("page folder "), std::string::npos) << service.LogText();
  }
}

// A home that is the program folder itself: its document folder lies in a
// whole private place, which the start-up line and the refusal line name.
TEST_F(PrivatePlaces, APageFolderInsideAPrivatePlaceIsNamedAtStartAndWhenItRefuses) {
  testsupport::SealhostProcess service;
  const std::string program = service.programFolder();
  const testsupport::ScopedEnvironmentValue home("HOME", program.c_str());
  std::filesystem::create_directories(program + "/Documents");
  WriteFile(program + "/Documents/doc.txt", "in the program folder\n");
  ASSERT_TRUE(service.Start()) << service.Error();
  signtest::PageRoutes routes(service, testsupport::PageFilesBase());
  EXPECT_EQ(Code(routes.HashFile(program + "/Documents/doc.txt")), kRead);
  const std::string log = service.LogText();
  const std::string real = Real(program);
  // The log quotes each line: the place ends the refusal line.
  for (const std::string& line :
       {"page folder " + real + "/Documents (read) lies inside the service's own place " + real + ": pages reach nothing in it",
        "refused the page path " + real + "/Documents/doc.txt (read): it lies inside the service's own place " + real + "'"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

}  // namespace
