// keyhold's SKF exports over our soft token: a private home (with the
// machine registry), a soft token state folder with device "dev1" (label
// "Label1", serial "SN0001") holding application "app1", softskf.so copied
// into a folder of its own and registered as vendor "SoftVendor", keyhold.so
// loaded with Quorrel beside it and a scripted pinentry.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "keyhold_library.h"
#include "skf_test_support.h"
#include "test_support.h"

namespace keyhold_test {

inline const std::string kAdminPin = "11111111";
inline const std::string kUserPin = "22222222";
inline const std::string kVendor = "SoftVendor";

class SkfToken : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string state() const { return dir_ / "state"; }
  std::string vendorLibrary() const { return dir_ / "vendor/softskf.so"; }
  void RegisterVendor(const std::string& name, const std::string& path);
  // Makes the token answer `result` to every call of `function` (or the
  // numbered one); Faults("") clears.
  void Faults(const std::string& lines);
  void PinentryAnswers(const std::string& mode, const std::string& pin = {});

  // The last error text, taken.
  std::string TakeError();
  // useDevice by name, then VerifyPin with the user PIN.
  void SelectAndLogIn();
  // A text list export's texts; nullopt when it failed (its result in `result`).
  std::optional<std::vector<std::string>> List(KH_LONG result, VARIANT& list);
  // Remaining user PIN retries, read through the token's own library.
  int RemainingRetries();

  testsupport::ScopedHome home_;
  testsupport::TempDir dir_;
  KeyholdLibrary lib_;
  KH_HANDLE handle_ = nullptr;
};

// Shorthand for a BSTR argument from UTF-8.
inline Bstr B(const std::string& text) { return Bstr(text); }

}  // namespace keyhold_test
