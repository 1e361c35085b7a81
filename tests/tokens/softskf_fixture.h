// A provisioned soft token for one test: a private state folder with device
// "dev1" (application "app1", container "c1" holding a signing key), and the
// library loaded from the build folder.
#pragma once

#include <cstdlib>
#include <memory>

#include "skf_test_support.h"

namespace skftest {

inline const std::string kAdminPin = "11111111";
inline const std::string kUserPin = "22222222";

class SoftTokenTest : public ::testing::Test {
 protected:
  struct Session {
    skf::DEVHANDLE device = nullptr;
    skf::HAPPLICATION application = nullptr;
    skf::HCONTAINER container = nullptr;
  };

  void SetUp() override {
    setenv("SOFTSKF_STATE_DIR", state().c_str(), 1);
    setenv("SOFTSKF_FAULT_INJECTION", "1", 1);  // the tests may write a faults file
    Admin(state(), "create-device dev1 Label1 SN0001");
    Admin(state(), "set-pin-cost dev1 4096");  // the lowest PIN cost keeps the tests fast
    Admin(state(), "create-app dev1 app1 3", kAdminPin + "\n" + kUserPin + "\n");
    Admin(state(), "gen-key dev1 app1 c1 sign", kUserPin + "\n");
    Reload();
  }
  void TearDown() override {
    lib_.reset();
    unsetenv("SOFTSKF_STATE_DIR");
    unsetenv("SOFTSKF_FAULT_INJECTION");
  }
  void Reload() {
    lib_.reset();
    lib_ = std::make_unique<SkfLibrary>(SoftSkfPath());
    ASSERT_TRUE(lib_->loaded());
  }
  std::string state() const { return dir_ / "state"; }
  std::string DeviceFile() const { return state() + "/" + testsupport::ToHex("dev1") + ".dev"; }

  // Connects dev1, opens app1 (logged in as user unless told) and c1.
  Session Open(bool login = true) {
    Session s;
    EXPECT_EQ(SKF_CALL(*lib_, SKF_ConnectDev)((char*)"dev1", &s.device), skf::SAR_OK);
    EXPECT_EQ(SKF_CALL(*lib_, SKF_OpenApplication)(s.device, (char*)"app1", &s.application), skf::SAR_OK);
    if (login) {
      skf::ULONG retry = 0;
      EXPECT_EQ(SKF_CALL(*lib_, SKF_VerifyPIN)(s.application, skf::USER_TYPE, (char*)kUserPin.c_str(), &retry),
                skf::SAR_OK);
    }
    EXPECT_EQ(SKF_CALL(*lib_, SKF_OpenContainer)(s.application, (char*)"c1", &s.container), skf::SAR_OK);
    return s;
  }

  testsupport::TempDir dir_;
  std::unique_ptr<SkfLibrary> lib_;
};

}  // namespace skftest
