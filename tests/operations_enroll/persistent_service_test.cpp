// The persistent enrollment connection as a page switches it, through a
// running sealhost with the fake keyhold (fake_keyhold.h): one binding
// serves every request while it is on, the first request after it went off
// releases it, and the program releases it when it ends.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "page_request.h"
#include "sealhost_fixture.h"
#include "test_support.h"

namespace {

class PersistentService : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("FAKE_KEYHOLD_DIR", calls_.path().c_str(), 1);
    const std::string x86 = service_.programFolder() + "/x86";
    ASSERT_EQ(mkdir(x86.c_str(), 0700), 0);
    ASSERT_EQ(symlink((testsupport::TestBinDir() + "/fake_keyhold/x86/keyhold.so").c_str(), (x86 + "/keyhold.so").c_str()),
              0);
    ASSERT_TRUE(service_.Start()) << service_.Error();
  }
  void TearDown() override {
    service_.Stop();
    unsetenv("FAKE_KEYHOLD_DIR");
  }
  std::string Ask(const std::string& path, const testsupport::FormParams& params) {
    return testsupport::AskService(service_, path, params, true, scratch_.path());
  }
  // The names of the calls recorded since the last look.
  std::vector<std::string> Calls() {
    std::vector<std::string> names;
    std::stringstream text(testsupport::ReadFile(calls_ / "calls"));
    for (std::string line; std::getline(text, line);) {
      const std::string name = line.substr(0, line.find('|'));
      if (name == "getLibraryHandle" || name == "releaseLibraryHandle" || name.rfind("rsa_csp_", 0) == 0) {
        names.push_back(name);
      }
    }
    testsupport::WriteFile(calls_ / "calls", "");
    return names;
  }

  testsupport::ScopedHome home_;
  testsupport::TempDir calls_, scratch_;
  testsupport::SealhostProcess service_;
};

TEST_F(PersistentService, OneBindingWhileOnReleasedWhenOffAndAtExit) {
  const std::string ok = "[{\"errorCode\":\"0\"}]";
  ASSERT_EQ(Ask("/PelSetCertEnrollConnectType", {{"nType", "true"}}), ok);
  EXPECT_EQ(Ask("/PelRsaCspCreateContainer", {{"Container", "a"}}), ok);
  EXPECT_EQ(Ask("/PelRsaCspDeleteContainer", {{"Container", "a"}}), ok);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"getLibraryHandle", "rsa_csp_createContainer",
                                               "rsa_csp_deleteContainer"}));

  ASSERT_EQ(Ask("/PelSetCertEnrollConnectType", {{"nType", "false"}}), ok);
  EXPECT_EQ(Ask("/PelRsaCspCreateContainer", {{"Container", "b"}}), ok);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"releaseLibraryHandle", "getLibraryHandle", "rsa_csp_createContainer",
                                               "releaseLibraryHandle"}));

  ASSERT_EQ(Ask("/PelSetCertEnrollConnectType", {{"nType", "true"}}), ok);
  EXPECT_EQ(Ask("/PelRsaCspCreateContainer", {{"Container", "c"}}), ok);
  service_.Stop();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"getLibraryHandle", "rsa_csp_createContainer", "releaseLibraryHandle"}));
}

}  // namespace
