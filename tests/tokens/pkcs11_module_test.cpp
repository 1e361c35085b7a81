// Pkcs11Module against SoftHSM2 (function list, token initialisation seen by
// softhsm2-util and pkcs11-tool) and against our test module (the vendor
// extension, lists assembled by name, several tokens), and the paths it
// refuses.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "skf_test_support.h"
#include "toolkit/pkcs11_aux.h"
#include "toolkit/pkcs11_module.h"
#include "toolkit/trusted_library.h"

using namespace skftest;
using toolkit::Pkcs11Module;

namespace {

const char kSoftHsm[] = "/usr/lib/softhsm/libsofthsm2.so";

std::string TestModule(const char* file = "pkcs11_test_module.so") { return testsupport::TestBinDir() + "/" + file; }

// Our test modules are not installed by root: registered, as a deployment would.
class RegisteredTestModules : public ::testing::Environment {
 public:
  void SetUp() override {
    toolkit::SetRegisteredLibraries({TestModule(), TestModule("pkcs11_test_byname.so")});
  }
};
::testing::Environment* const registeredTestModules =
    ::testing::AddGlobalTestEnvironment(new RegisteredTestModules);

// A SoftHSM2 configuration with its own token folder for one test.
class SoftHsmFolder {
 public:
  SoftHsmFolder() {
    mkdir((dir_ / "tokens").c_str(), 0700);
    testsupport::WriteFile(dir_ / "softhsm2.conf",
                           "directories.tokendir = " + dir_ / "tokens" + "\nobjectstore.backend = file\nlog.level = ERROR\n");
    setenv("SOFTHSM2_CONF", (dir_ / "softhsm2.conf").c_str(), 1);
  }
  ~SoftHsmFolder() { unsetenv("SOFTHSM2_CONF"); }
  std::string conf() const { return dir_ / "softhsm2.conf"; }

 private:
  testsupport::TempDir dir_;
};

void ExpectNothingReachable(Pkcs11Module& m) {
  CK_ULONG count = 0;
  CK_TOKEN_INFO info{};
  unsigned char block[toolkit::kPkcs11VendorInitBufferSize] = {};
  EXPECT_EQ(m.Initialize(nullptr), CKR_FUNCTION_NOT_SUPPORTED);
  EXPECT_EQ(m.Finalize(nullptr), CKR_FUNCTION_NOT_SUPPORTED);
  EXPECT_EQ(m.GetSlotList(CK_TRUE, nullptr, &count), CKR_FUNCTION_NOT_SUPPORTED);
  EXPECT_EQ(m.GetTokenInfo(0, &info), CKR_FUNCTION_NOT_SUPPORTED);
  EXPECT_EQ(m.InitToken(0, (CK_UTF8CHAR_PTR) "12345678", 8, (CK_UTF8CHAR_PTR) "label"), CKR_FUNCTION_NOT_SUPPORTED);
  EXPECT_EQ(m.CallAuxFunction(0, block), CKR_FUNCTION_NOT_SUPPORTED);
}

}  // namespace

// SoftHSM keeps some allocations until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsofthsm2.so\n"; }

TEST(Pkcs11ModuleSoftHsm, InitialisesATokenThatSoftHsmToolsSee) {
  REQUIRE_PEER(testsupport::FileExists(kSoftHsm), "SoftHSM2");
  SoftHsmFolder folder;
  Pkcs11Module m(kSoftHsm);
  ASSERT_TRUE(m.IsLoaded());
  EXPECT_STREQ(m.path(), kSoftHsm);
  ASSERT_EQ(m.Initialize(nullptr), CKR_OK);
  CK_ULONG count = 0;
  ASSERT_EQ(m.GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
  ASSERT_GE(count, 1u);
  std::vector<CK_SLOT_ID> slots(count);
  ASSERT_EQ(m.GetSlotList(CK_TRUE, slots.data(), &count), CKR_OK);
  CK_UTF8CHAR label[32];
  std::memset(label, ' ', sizeof label);
  std::memcpy(label, "K.R. Sowlane", 12);
  ASSERT_EQ(m.InitToken(slots[0], (CK_UTF8CHAR_PTR) "12345678", 8, label), CKR_OK);
  CK_TOKEN_INFO info{};
  ASSERT_EQ(m.GetTokenInfo(slots[0], &info), CKR_OK);
  EXPECT_EQ(std::string((char*)info.label, 32), std::string("K.R. Sowlane") + std::string(20, ' '));
  EXPECT_TRUE(info.flags & CKF_TOKEN_INITIALIZED);
  // A wrong SO PIN on an initialised token comes back as SoftHSM's own code.
  EXPECT_EQ(m.InitToken(slots[0], (CK_UTF8CHAR_PTR) "87654321", 8, label), CKR_PIN_INCORRECT);
  // SoftHSM has no vendor extension.
  unsigned char block[toolkit::kPkcs11VendorInitBufferSize] = {};
  EXPECT_EQ(m.CallAuxFunction(slots[0], block), CKR_FUNCTION_NOT_SUPPORTED);
  EXPECT_EQ(m.Finalize(nullptr), CKR_OK);

  const std::string env = "SOFTHSM2_CONF=" + ShellQuote(folder.conf()) + " ";
  std::string slotsText = Shell(env + "softhsm2-util --show-slots");
  EXPECT_NE(slotsText.find("K.R. Sowlane"), std::string::npos) << slotsText;
  std::string tool = Shell(env + "pkcs11-tool --module " + kSoftHsm + " --list-token-slots");
  EXPECT_NE(tool.find("K.R. Sowlane"), std::string::npos) << tool;
  std::string serial((char*)info.serialNumber, 16);
  EXPECT_NE(tool.find(serial.substr(0, serial.find_last_not_of(' ') + 1)), std::string::npos) << tool;
}

TEST(Pkcs11ModuleTestModule, AuxFunctionReceivesTheSlotAndTheBlock) {
  setenv("PKCS11_TEST_TOKENS", "2", 1);
  Pkcs11Module m(TestModule());
  ASSERT_TRUE(m.IsLoaded());
  ASSERT_EQ(m.Initialize(nullptr), CKR_OK);
  CK_ULONG count = 0;
  ASSERT_EQ(m.GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
  EXPECT_EQ(count, 2u);  // two tokens, a layout SoftHSM2 does not give
  CK_TOKEN_INFO info{};
  ASSERT_EQ(m.GetTokenInfo(101, &info), CKR_OK);
  EXPECT_EQ(std::string((char*)info.serialNumber, 16), "TEST0001        ");
  // Not in the handed-out list: 0x54 without a call.
  EXPECT_EQ(m.InitToken(100, (CK_UTF8CHAR_PTR) "12345678", 8, (CK_UTF8CHAR_PTR) "label"),
            CKR_FUNCTION_NOT_SUPPORTED);

  unsigned char buffer[toolkit::kPkcs11VendorInitBufferSize] = {};
  auto* block = reinterpret_cast<toolkit::Pkcs11VendorInitBlock*>(buffer);
  static const char label[] = "K.R. Sowlane Lcd", vendor[] = "abcde", pin[] = "123456";
  block->tag = 1;
  block->modelLabel = reinterpret_cast<std::uint64_t>(label);
  block->vendorText = reinterpret_cast<std::uint64_t>(vendor);
  block->userPin = reinterpret_cast<std::uint64_t>(pin);
  block->value19 = 10;
  block->value20 = block->value21 = 9;
  block->value22 = 15000;
  block->value26 = 10000;
  setenv("PKCS11_TEST_AUX_RESULT", "0x80000123", 1);
  EXPECT_EQ(m.CallAuxFunction(101, buffer), 0x80000123u);  // the vendor's result passes through
  unsetenv("PKCS11_TEST_AUX_RESULT");
  ASSERT_EQ(m.CallAuxFunction(100, buffer), CKR_OK);
  unsetenv("PKCS11_TEST_TOKENS");

  SkfLibrary same(TestModule());  // the module stays loaded; read what it saw
  auto lastAux = same.Fn<int (*)(CK_SLOT_ID*, unsigned char*, char*, char*, char*)>("PKCS11_Test_LastAux");
  ASSERT_NE(lastAux, nullptr);
  CK_SLOT_ID slot = 0;
  unsigned char seen[sizeof(toolkit::Pkcs11VendorInitBlock)];
  char seenLabel[64], seenVendor[64], seenPin[64];
  EXPECT_GE(lastAux(&slot, seen, seenLabel, seenVendor, seenPin), 2);
  EXPECT_EQ(slot, 100u);
  EXPECT_EQ(std::memcmp(seen, buffer, sizeof seen), 0);
  EXPECT_STREQ(seenLabel, label);
  EXPECT_STREQ(seenVendor, vendor);
  EXPECT_STREQ(seenPin, pin);
  EXPECT_EQ(seen[0], 1);
  EXPECT_EQ(seen[31], 10);
  EXPECT_EQ(m.Finalize(nullptr), CKR_OK);
}

TEST(Pkcs11ModuleTestModule, FailingListIsReplacedByNames) {
  Pkcs11Module m(TestModule("pkcs11_test_byname.so"));
  ASSERT_TRUE(m.IsLoaded());
  EXPECT_EQ(m.Initialize(nullptr), CKR_OK);
  CK_ULONG count = 0;
  EXPECT_EQ(m.GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
  EXPECT_EQ(count, 1u);
  CK_TOKEN_INFO info{};
  EXPECT_EQ(m.GetTokenInfo(100, &info), CKR_FUNCTION_NOT_SUPPORTED);  // not exported
  unsigned char block[toolkit::kPkcs11VendorInitBufferSize] = {};
  EXPECT_EQ(m.CallAuxFunction(100, block), CKR_FUNCTION_NOT_SUPPORTED);
  EXPECT_EQ(m.Finalize(nullptr), CKR_OK);
  // Loading again keeps the module first held.
  EXPECT_TRUE(m.Load(TestModule()));
  EXPECT_EQ(m.GetTokenInfo(100, &info), CKR_FUNCTION_NOT_SUPPORTED);
}

TEST(Pkcs11ModulePaths, UnloadablePathsGiveAnObjectThatAnswers0x54) {
  testsupport::ScopedHome home;
  testsupport::TempDir dir;
  const std::string cache = toolkit::ServiceCacheDir();
  ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
  Shell("cp " + ShellQuote(TestModule()) + " " + ShellQuote(cache + "/planted.so"));
  const std::string paths[] = {"", "pkcs11_test_module.so", dir / "missing.so", dir.path(), cache + "/planted.so",
                               "/" + std::string(Pkcs11Module::kMaxPathLength, 'a')};
  for (const auto& path : paths) {
    Pkcs11Module m(path);
    EXPECT_FALSE(m.IsLoaded()) << path;
    ExpectNothingReachable(m);
  }
}
