#include "skf_token_fixture.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/registry.h"

namespace keyhold_test {

using testsupport::ShellQuote;

void SkfToken::SetUp() {
  setenv("SOFTSKF_STATE_DIR", state().c_str(), 1);
  setenv("SOFTSKF_FAULT_INJECTION", "1", 1);  // the tests may write the token's faults file
  setenv("PINENTRY_PROGRAM", (testsupport::SourceDir() + "/tests/keyhold/fake_pinentry.sh").c_str(),
         1);
  skftest::Admin(state(), "create-device dev1 Label1 SN0001");
  skftest::Admin(state(), "set-pin-cost dev1 4096");  // the lowest PIN cost keeps the tests fast
  skftest::Admin(state(), "create-app dev1 app1 5", kAdminPin + "\n" + kUserPin + "\n");
  skftest::Shell("mkdir -p " + ShellQuote(dir_ / "vendor") + " && cp " +
                 ShellQuote(skftest::SoftSkfPath()) + " " + ShellQuote(vendorLibrary()) +
                 " && chmod 0755 " + ShellQuote(vendorLibrary()));
  RegisterVendor(kVendor, vendorLibrary());
  ASSERT_TRUE(lib_.loaded()) << dlerror();
  handle_ = KH_FN(lib_, getLibraryHandle)();
  ASSERT_NE(handle_, nullptr);
}

void SkfToken::TearDown() {
  if (handle_) KH_FN(lib_, releaseLibraryHandle)(handle_);
  handle_ = nullptr;
  unsetenv("SOFTSKF_STATE_DIR");
  unsetenv("SOFTSKF_FAULT_INJECTION");
  unsetenv("PINENTRY_PROGRAM");
  unsetenv("FAKE_PINENTRY_MODE");
  unsetenv("FAKE_PINENTRY_PIN");
  unsetenv("CORVANE_PIN_TIMEOUT");
}

void SkfToken::RegisterVendor(const std::string& name, const std::string& path) {
  ASSERT_TRUE(platform::Registry::SetString(platform::RegistryHive::LocalMachine,
                                            "SOFTWARE\\OSCCACorvanePellary\\" + name,
                                            "DriverPath32", path));
}

void SkfToken::Faults(const std::string& lines) {
  testsupport::WriteFile(state() + "/faults", lines);
}

void SkfToken::PinentryAnswers(const std::string& mode, const std::string& pin) {
  setenv("FAKE_PINENTRY_MODE", mode.c_str(), 1);
  setenv("FAKE_PINENTRY_PIN", pin.c_str(), 1);
}

std::string SkfToken::TakeError() {
  Bstr text;
  EXPECT_EQ(KH_FN(lib_, getEnrollError)(handle_, text.out()), 0);
  return text.utf8();
}

void SkfToken::SelectAndLogIn() {
  ASSERT_EQ(KH_FN(lib_, sm_skf_useDevice)(handle_, B(kVendor).get(), B("dev1").get(), 0), 0)
      << TakeError();
  VARIANT_BOOL ok = 0;
  ASSERT_EQ(KH_FN(lib_, sm_skf_VerifyPin)(handle_, B(kUserPin).get(), &ok), 0);
  ASSERT_EQ(ok, VARIANT_TRUE) << TakeError();
}

std::optional<std::vector<std::string>> SkfToken::List(KH_LONG result, VARIANT& list) {
  if (result != 0) return std::nullopt;
  auto texts = ListTexts(list);
  VariantClear(&list);
  return texts;
}

int SkfToken::RemainingRetries() {
  skftest::SkfLibrary token(vendorLibrary());
  skf::DEVHANDLE device = nullptr;
  skf::HAPPLICATION application = nullptr;
  if (SKF_CALL(token, SKF_ConnectDev)((char*)"dev1", &device) != 0) return -1;
  int remaining = -1;
  if (SKF_CALL(token, SKF_OpenApplication)(device, (char*)"app1", &application) == 0) {
    skf::ULONG max = 0, left = 0;
    skf::BOOL isDefault = 0;
    if (SKF_CALL(token, SKF_GetPINInfo)(application, skf::USER_TYPE, &max, &left, &isDefault) == 0) {
      remaining = static_cast<int>(left);
    }
    SKF_CALL(token, SKF_CloseApplication)(application);
  }
  SKF_CALL(token, SKF_DisConnectDev)(device);
  return remaining;
}

}  // namespace keyhold_test
