// The soft token's state and safety rules: PIN counters that persist and
// lock, handles checked, size queries without side effects, caller names
// kept out of file names, fault injection, file rights, and one state folder
// per copy of the library.
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "softskf_fixture.h"

using namespace skftest;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::WriteFile;

TEST_F(SoftTokenTest, PinRetriesCountDownLockAndSurviveReloading) {
  Session s = Open(false);
  skf::ULONG retry = 99;
  EXPECT_EQ(SKF_CALL(*lib_, SKF_VerifyPIN)(s.application, skf::USER_TYPE, (char*)"99999999", &retry),
            skf::SAR_PIN_INCORRECT);
  EXPECT_EQ(retry, 2u);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_VerifyPIN)(s.application, skf::USER_TYPE, (char*)"1", &retry), skf::SAR_PIN_INCORRECT);
  EXPECT_EQ(retry, 1u);
  // A signature needs the user's login.
  skf::BYTE digest[32] = {1};
  skf::ECCSIGNATUREBLOB sig{};
  EXPECT_EQ(SKF_CALL(*lib_, SKF_ECCSignData)(s.container, digest, 32, &sig), skf::SAR_USER_NOT_LOGGED_IN);

  Reload();  // the counter lives in the state folder, not in the process
  s = Open(false);
  skf::ULONG maxRetry = 0, remain = 0;
  skf::BOOL isDefault = 0;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_GetPINInfo)(s.application, skf::USER_TYPE, &maxRetry, &remain, &isDefault),
            skf::SAR_OK);
  EXPECT_EQ(maxRetry, 3u);
  EXPECT_EQ(remain, 1u);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_VerifyPIN)(s.application, skf::USER_TYPE, (char*)"99999999", &retry),
            skf::SAR_PIN_LOCKED);
  EXPECT_EQ(retry, 0u);
  // Locked: even the right PIN is refused, also after reloading.
  EXPECT_EQ(SKF_CALL(*lib_, SKF_VerifyPIN)(s.application, skf::USER_TYPE, (char*)kUserPin.c_str(), &retry),
            skf::SAR_PIN_LOCKED);
  Reload();
  s = Open(false);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_VerifyPIN)(s.application, skf::USER_TYPE, (char*)kUserPin.c_str(), &retry),
            skf::SAR_PIN_LOCKED);

  // The administrator unblocks with a new user PIN; the keys stay usable.
  EXPECT_EQ(SKF_CALL(*lib_, SKF_UnblockPIN)(s.application, (char*)"00000000", (char*)"33333333", &retry),
            skf::SAR_PIN_INCORRECT);
  EXPECT_EQ(retry, 2u);
  ASSERT_EQ(SKF_CALL(*lib_, SKF_UnblockPIN)(s.application, (char*)kAdminPin.c_str(), (char*)"33333333", &retry),
            skf::SAR_OK);
  ASSERT_EQ(SKF_CALL(*lib_, SKF_VerifyPIN)(s.application, skf::USER_TYPE, (char*)"33333333", &retry), skf::SAR_OK);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_ECCSignData)(s.container, digest, 32, &sig), skf::SAR_OK);
  // ChangePIN takes the old PIN and keeps the keys.
  ASSERT_EQ(SKF_CALL(*lib_, SKF_ChangePIN)(s.application, skf::USER_TYPE, (char*)"33333333", (char*)"44444444", &retry),
            skf::SAR_OK);
  Reload();
  s = Open(false);
  ASSERT_EQ(SKF_CALL(*lib_, SKF_VerifyPIN)(s.application, skf::USER_TYPE, (char*)"44444444", &retry), skf::SAR_OK);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_ECCSignData)(s.container, digest, 32, &sig), skf::SAR_OK);
  // No PIN is stored in clear.
  const std::string stored = ReadFile(DeviceFile());
  for (const std::string& pin : {kAdminPin, std::string("44444444")}) {
    EXPECT_EQ(stored.find(pin), std::string::npos);
    EXPECT_EQ(stored.find(testsupport::ToHex(pin)), std::string::npos);
  }
}

TEST_F(SoftTokenTest, InvalidHandlesAreErrorsNeverCrashes) {
  Session s = Open();
  int local = 0;
  std::vector<void*> bogus = {nullptr, &local, reinterpret_cast<void*>(0x12345678), s.container};
  for (void* h : bogus) {
    skf::HAPPLICATION app = nullptr;
    skf::ULONG size = 0;
    EXPECT_EQ(SKF_CALL(*lib_, SKF_OpenApplication)(h == s.container ? h : h, (char*)"app1", &app),
              skf::SAR_INVALIDHANDLEERR);
    EXPECT_EQ(SKF_CALL(*lib_, SKF_EnumContainer)(h, nullptr, &size), skf::SAR_INVALIDHANDLEERR);
    EXPECT_EQ(SKF_CALL(*lib_, SKF_DigestUpdate)(h, (skf::BYTE*)"x", 1), skf::SAR_INVALIDHANDLEERR);
    EXPECT_EQ(SKF_CALL(*lib_, SKF_CloseHandle)(h), skf::SAR_INVALIDHANDLEERR);
    EXPECT_EQ(SKF_CALL(*lib_, SKF_DisConnectDev)(h), skf::SAR_INVALIDHANDLEERR);
  }
  // A handle of the wrong kind is refused too.
  skf::ULONG type = 0;
  EXPECT_EQ(SKF_CALL(*lib_, SKF_GetContainerType)(s.application, &type), skf::SAR_INVALIDHANDLEERR);
  ASSERT_EQ(SKF_CALL(*lib_, SKF_GetContainerType)(s.container, &type), skf::SAR_OK);
  EXPECT_EQ(type, skf::CONTAINER_TYPE_ECC);
  // Closing a parent invalidates its children; closing twice fails.
  ASSERT_EQ(SKF_CALL(*lib_, SKF_DisConnectDev)(s.device), skf::SAR_OK);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_GetContainerType)(s.container, &type), skf::SAR_INVALIDHANDLEERR);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_CloseApplication)(s.application), skf::SAR_OK);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_CloseApplication)(s.application), skf::SAR_INVALIDHANDLEERR);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_DisconnectDev)(s.device), skf::SAR_INVALIDHANDLEERR);
}

TEST_F(SoftTokenTest, SizeQueriesHaveNoSideEffects) {
  Session s = Open();
  // Name lists: size, then a short buffer, then the list.
  skf::ULONG size = 0;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_EnumDev)(1, nullptr, &size), skf::SAR_OK);
  EXPECT_EQ(size, 6u);  // "dev1\0\0"
  char small[3] = {'x', 'x', 'x'};
  skf::ULONG smallSize = sizeof small;
  EXPECT_EQ(SKF_CALL(*lib_, SKF_EnumDev)(1, small, &smallSize), skf::SAR_BUFFER_TOO_SMALL);
  EXPECT_EQ(smallSize, 6u);
  EXPECT_EQ(small[0], 'x');
  std::string names(size, 'x');
  ASSERT_EQ(SKF_CALL(*lib_, SKF_EnumDev)(1, names.data(), &size), skf::SAR_OK);
  EXPECT_EQ(names, std::string("dev1\0\0", 6));

  // Digest: size query and short buffer leave the hash running; the result
  // equals SM3 of the data (published vector of "abc").
  skf::HANDLE hash = nullptr;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_DigestInit)(s.device, skf::SGD_SM3, nullptr, nullptr, 0, &hash), skf::SAR_OK);
  ASSERT_EQ(SKF_CALL(*lib_, SKF_DigestUpdate)(hash, (skf::BYTE*)"a", 1), skf::SAR_OK);
  skf::BYTE out[32];
  skf::ULONG outLen = 0;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_DigestFinal)(hash, nullptr, &outLen), skf::SAR_OK);
  EXPECT_EQ(outLen, 32u);
  outLen = 16;
  EXPECT_EQ(SKF_CALL(*lib_, SKF_DigestFinal)(hash, out, &outLen), skf::SAR_BUFFER_TOO_SMALL);
  outLen = 0;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_Digest)(hash, (skf::BYTE*)"bc", 2, nullptr, &outLen), skf::SAR_OK);
  outLen = 32;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_Digest)(hash, (skf::BYTE*)"bc", 2, out, &outLen), skf::SAR_OK);
  EXPECT_EQ(testsupport::ToHex(std::string((char*)out, 32)),
            "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0");
  // Finished: no more data.
  EXPECT_EQ(SKF_CALL(*lib_, SKF_DigestUpdate)(hash, (skf::BYTE*)"a", 1), skf::SAR_HASHOBJERR);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_CloseHandle)(hash), skf::SAR_OK);

  // Public key export: the size, then a short buffer.
  skf::ULONG blobLen = 0;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_ExportPublicKey)(s.container, 1, nullptr, &blobLen), skf::SAR_OK);
  EXPECT_EQ(blobLen, sizeof(skf::ECCPUBLICKEYBLOB));
  skf::BYTE shortBlob[10];
  blobLen = sizeof shortBlob;
  EXPECT_EQ(SKF_CALL(*lib_, SKF_ExportPublicKey)(s.container, 1, shortBlob, &blobLen), skf::SAR_BUFFER_TOO_SMALL);
}

TEST_F(SoftTokenTest, CallerNamesNeverBecomePaths) {
  Session s = Open();
  const std::vector<std::string> names = {"../../escape", "a/b", "..", std::string(64, 'n')};
  for (const auto& name : names) {
    skf::HCONTAINER c = nullptr;
    ASSERT_EQ(SKF_CALL(*lib_, SKF_CreateContainer)(s.application, (char*)name.c_str(), &c), skf::SAR_OK) << name;
    SKF_CALL(*lib_, SKF_CloseContainer)(c);
  }
  const std::string tooLong(65, 'n');
  skf::HCONTAINER c = nullptr;
  EXPECT_EQ(SKF_CALL(*lib_, SKF_CreateContainer)(s.application, (char*)tooLong.c_str(), &c), skf::SAR_INVALIDPARAMERR);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_ConnectDev)((char*)"../state/dev1", &c), skf::SAR_DEVICE_REMOVED);
  Admin(state(), "create-device ../../outside");
  EXPECT_FALSE(FileExists(dir_.path() + "/outside"));
  EXPECT_FALSE(FileExists(dir_.path() + "/../outside"));
  skf::ULONG size = 0;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_EnumDev)(1, nullptr, &size), skf::SAR_OK);
  std::string list(size, '\0');
  ASSERT_EQ(SKF_CALL(*lib_, SKF_EnumDev)(1, list.data(), &size), skf::SAR_OK);
  EXPECT_EQ(list, std::string("../../outside\0dev1\0\0", 20));
}

TEST_F(SoftTokenTest, DamagedStateIsAnErrorNotACrash) {
  const std::string good = ReadFile(DeviceFile());
  const std::vector<std::string> damaged = {
      "", good.substr(0, good.size() / 2), "softskf-device 1\ndevice zz 00 00 1\nend\n",
      "softskf-device 1\ndevice 64657631 - - 1\npin admin 3 9 1 - - -\nend\n",
      "softskf-device 1\ndevice 64657631 - - 1\napp 61 1\ncontainer 63\nkey sign 0011 - -\nend\n",
      "softskf-device 1\ndevice 64657631 - - 1\napp 61 99999999999\nend\n"};
  for (const auto& text : damaged) {
    WriteFile(DeviceFile(), text);
    skf::DEVHANDLE dev = nullptr;
    EXPECT_EQ(SKF_CALL(*lib_, SKF_ConnectDev)((char*)"dev1", &dev), skf::SAR_FILEERR) << text;
  }
}

TEST_F(SoftTokenTest, FaultFileFailsTheNamedCall) {
  WriteFile(state() + "/faults", "# function call result\nSKF_VerifyPIN 2 0x0A000025\nSKF_EnumDev * 167772161\n");
  Reload();  // counts start with the library
  skf::ULONG size = 0;
  EXPECT_EQ(SKF_CALL(*lib_, SKF_EnumDev)(1, nullptr, &size), skf::SAR_FAIL);
  Session s = Open(false);
  skf::ULONG retry = 0;
  EXPECT_EQ(SKF_CALL(*lib_, SKF_VerifyPIN)(s.application, skf::USER_TYPE, (char*)kUserPin.c_str(), &retry), skf::SAR_OK);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_VerifyPIN)(s.application, skf::USER_TYPE, (char*)kUserPin.c_str(), &retry),
            skf::SAR_PIN_LOCKED);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_VerifyPIN)(s.application, skf::USER_TYPE, (char*)kUserPin.c_str(), &retry), skf::SAR_OK);
  // The injected failure did nothing: the counter is untouched.
  EXPECT_EQ(retry, 3u);
  // Without the switch in the environment the file is not looked at.
  unsetenv("SOFTSKF_FAULT_INJECTION");
  EXPECT_EQ(SKF_CALL(*lib_, SKF_EnumDev)(1, nullptr, &size), skf::SAR_OK);
  setenv("SOFTSKF_FAULT_INJECTION", "1", 1);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_EnumDev)(1, nullptr, &size), skf::SAR_FAIL);
}

TEST_F(SoftTokenTest, FilesKeepTheirRightsAndBounds) {
  Session s = Open(false);
  // Creating needs the rights the application was made with (user).
  EXPECT_EQ(SKF_CALL(*lib_, SKF_CreateFile)(s.application, (char*)"f1", 8, skf::SECURE_ANYONE_ACCOUNT,
                                            skf::SECURE_USER_ACCOUNT),
            skf::SAR_USER_NOT_LOGGED_IN);
  skf::ULONG retry = 0;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_VerifyPIN)(s.application, skf::USER_TYPE, (char*)kUserPin.c_str(), &retry), skf::SAR_OK);
  ASSERT_EQ(SKF_CALL(*lib_, SKF_CreateFile)(s.application, (char*)"f1", 8, skf::SECURE_ANYONE_ACCOUNT,
                                            skf::SECURE_USER_ACCOUNT),
            skf::SAR_OK);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_CreateFile)(s.application, (char*)"f1", 8, 0xff, 0xff), skf::SAR_FILE_ALREADY_EXIST);
  ASSERT_EQ(SKF_CALL(*lib_, SKF_WriteFile)(s.application, (char*)"f1", 2, (skf::BYTE*)"abcd", 4), skf::SAR_OK);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_WriteFile)(s.application, (char*)"f1", 6, (skf::BYTE*)"abcd", 4), skf::SAR_INDATALENERR);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_WriteFile)(s.application, (char*)"f1", 0xffffffff, (skf::BYTE*)"abcd", 4),
            skf::SAR_INDATALENERR);
  skf::FILEATTRIBUTE info{};
  ASSERT_EQ(SKF_CALL(*lib_, SKF_GetFileInfo)(s.application, (char*)"f1", &info), skf::SAR_OK);
  EXPECT_EQ(info.FileSize, 8u);
  EXPECT_STREQ(info.FileName, "f1");

  // Another application handle without login may read but not write.
  skf::HAPPLICATION other = nullptr;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_OpenApplication)(s.device, (char*)"app1", &other), skf::SAR_OK);
  skf::BYTE data[16] = {};
  skf::ULONG len = sizeof data;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_ReadFile)(other, (char*)"f1", 1, 100, data, &len), skf::SAR_OK);
  EXPECT_EQ(len, 7u);
  EXPECT_EQ(std::string((char*)data, 7), std::string("\0abcd\0\0", 7));
  EXPECT_EQ(SKF_CALL(*lib_, SKF_WriteFile)(other, (char*)"f1", 0, (skf::BYTE*)"z", 1), skf::SAR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_ReadFile)(other, (char*)"f1", 9, 1, data, &len), skf::SAR_INDATALENERR);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_ReadFile)(other, (char*)"nope", 0, 1, data, &len), skf::SAR_FILE_NOT_EXIST);
}

TEST(SoftTokenCopies, TwoCopiesWithTwoFoldersAreTwoVendors) {
  testsupport::TempDir dir;
  for (const char* vendor : {"a", "b"}) {
    const std::string folder = dir / std::string(vendor);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    Shell("cp " + ShellQuote(SoftSkfPath()) + " " + ShellQuote(folder + "/softskf.so"));
    WriteFile(folder + "/softskf.so.conf", "state_dir=" + folder + "/state\n");
    Admin(folder + "/state", std::string("create-device token-") + vendor);
  }
  SkfLibrary a(dir / "a/softskf.so"), b(dir / "b/softskf.so");
  ASSERT_TRUE(a.loaded() && b.loaded());
  for (auto* lib : {&a, &b}) {
    char list[64] = {};
    skf::ULONG size = sizeof list;
    ASSERT_EQ(SKF_CALL(*lib, SKF_EnumDev)(1, list, &size), skf::SAR_OK);
    EXPECT_EQ(std::string(list), lib == &a ? "token-a" : "token-b");
  }
}

TEST_F(SoftTokenTest, DevicesReportPresenceLabelAndSerial) {
  skf::DEVHANDLE dev = nullptr;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_ConnectDev)((char*)"dev1", &dev), skf::SAR_OK);
  skf::DEVINFO info{};
  ASSERT_EQ(SKF_CALL(*lib_, SKF_GetDevInfo)(dev, &info), skf::SAR_OK);
  const auto* raw = reinterpret_cast<const char*>(&info);
  EXPECT_STREQ(raw + 130, "Label1");  // where callers read Label and SerialNumber
  EXPECT_STREQ(raw + 162, "SN0001");
  ASSERT_EQ(SKF_CALL(*lib_, SKF_SetLabel)(dev, (char*)"Renamed"), skf::SAR_OK);
  ASSERT_EQ(SKF_CALL(*lib_, SKF_GetDevInfo)(dev, &info), skf::SAR_OK);
  EXPECT_STREQ(info.Label, "Renamed");

  Admin(state(), "create-device dev2");
  Admin(state(), "set-present dev1 0");
  char list[32] = {};
  skf::ULONG size = sizeof list;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_EnumDev)(1, list, &size), skf::SAR_OK);
  EXPECT_EQ(std::string(list, size), std::string("dev2\0\0", 6));
  size = sizeof list;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_EnumDev)(0, list, &size), skf::SAR_OK);
  EXPECT_EQ(std::string(list, size), std::string("dev1\0dev2\0\0", 11));
  skf::ULONG state = 99;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_GetDevState)((char*)"dev1", &state), skf::SAR_OK);
  EXPECT_EQ(state, skf::DEV_ABSENT_STATE);
  skf::DEVHANDLE absent = nullptr;
  EXPECT_EQ(SKF_CALL(*lib_, SKF_ConnectDev)((char*)"dev1", &absent), skf::SAR_DEVICE_REMOVED);
  ASSERT_EQ(SKF_CALL(*lib_, SKF_GetDevState)((char*)"dev2", &state), skf::SAR_OK);
  EXPECT_EQ(state, skf::DEV_PRESENT_STATE);
}
