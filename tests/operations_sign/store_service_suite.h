// A test suite of route table 0 against one running service: a private
// home, the test user's stores installed (InstallUser, which a suite may
// define to install more) and the service started once for the suite, with
// the [settings] lines of SettingsIni and the [pagefolders] of PageFolders
// (which a suite may define); each
// test has its own scratch folder and asks the service as a page does.
// SetUp fails the test when the suite could not be prepared.
// KeepTheUsersList lists the MY store of the installed user (positions: 0 Sign
// User, 1 Exchange User, 2 SM2 User, 3 Expired, 4 Revoked) and has the
// service keep that list, as a page does before it signs by position.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sign_client.h"

namespace signtest {

template <typename Suite>
class StoreServiceSuite : public ::testing::Test {
 public:
  static bool InstallUser(StoreUser& user) { return user.Install(); }
  static std::vector<std::string> SettingsIni() { return {}; }
  static std::vector<std::string> PageFolders() { return {testsupport::PageFilesBase()}; }

 protected:
  static void SetUpTestSuite() {
    home_ = new testsupport::ScopedHome;
    user_ = new StoreUser;
    installed_ = Suite::InstallUser(*user_);
    testsupport::SealhostProcess::Options options;
    options.settingsIni = Suite::SettingsIni();
    options.pageFolders = Suite::PageFolders();
    service_ = new testsupport::SealhostProcess(options);
    started_ = installed_ && service_->Start();
  }
  static void TearDownTestSuite() {
    delete service_;
    delete user_;
    delete home_;
    service_ = nullptr;
    user_ = nullptr;
    home_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(installed_) << user_->error;
    ASSERT_TRUE(started_) << service_->Error();
  }

  std::string Ask(const std::string& path, const Params& params) { return signtest::Ask(*service_, scratch_, path, params); }
  Answer AskOne(const std::string& path, const Params& params) { return signtest::AskOne(*service_, scratch_, path, params); }

  void KeepTheUsersList() {
    ASSERT_EQ(ParseAnswers(Ask("/PelGetCertsListInfo", {{"CertStore", "MY"}})).size(), 5u);
    ASSERT_EQ(Ask("/PelSetCertsListInfoCache", {{"IsStore", "true"}}), "[{\"errorCode\":\"0\"}]");
  }

  static inline testsupport::ScopedHome* home_ = nullptr;
  static inline StoreUser* user_ = nullptr;
  static inline testsupport::SealhostProcess* service_ = nullptr;
  static inline bool installed_ = false;
  static inline bool started_ = false;
  testsupport::PageFilesDir scratch_;
};

}  // namespace signtest
