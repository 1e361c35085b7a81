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

  // Signs `message` on the token (SM3 with Z over the exported key) and has
  // openssl check the signature against `spki`.
  void SignAndCheck(const Session& s, const std::string& spki, const std::string& message) {
    skf::ECCPUBLICKEYBLOB pub{};
    skf::ULONG len = sizeof pub;
    ASSERT_EQ(SKF_CALL(*lib_, SKF_ExportPublicKey)(s.container, 1, reinterpret_cast<skf::BYTE*>(&pub), &len),
              skf::SAR_OK);
    skf::HANDLE hash = nullptr;
    ASSERT_EQ(SKF_CALL(*lib_, SKF_DigestInit)(s.device, skf::SGD_SM3, &pub, nullptr, 0, &hash), skf::SAR_OK);
    skf::BYTE digest[32];
    skf::ULONG digestLen = sizeof digest;
    ASSERT_EQ(SKF_CALL(*lib_, SKF_Digest)(hash, (skf::BYTE*)message.data(), (skf::ULONG)message.size(), digest,
                                          &digestLen),
              skf::SAR_OK);
    SKF_CALL(*lib_, SKF_CloseHandle)(hash);
    skf::ECCSIGNATUREBLOB sig{};
    ASSERT_EQ(SKF_CALL(*lib_, SKF_ECCSignData)(s.container, digest, 32, &sig), skf::SAR_OK);
    testsupport::WriteFile(dir_ / "pub.der", spki);
    testsupport::WriteFile(dir_ / "msg", message);
    testsupport::WriteFile(dir_ / "sig.der", SignatureDer(sig));
    auto r = RunCommand("openssl pkeyutl -verify -pubin -keyform DER -inkey " + ShellQuote(dir_ / "pub.der") +
                            " -rawin -digest sm3 -pkeyopt distid:1234567812345678 -in " + ShellQuote(dir_ / "msg") +
                            " -sigfile " + ShellQuote(dir_ / "sig.der"),
                        {}, true);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Signature Verified Successfully"), std::string::npos) << r.output;
  }

  testsupport::TempDir dir_;
  std::unique_ptr<SkfLibrary> lib_;
};

}  // namespace skftest
