// What guards the soft token's keys: PIN tries stored before they are
// tested, logins that end with their application, device authentication for
// creating and deleting applications (answers made by the openssl command
// line), the PIN verifier's cost (checked by Python's PBKDF2), fields that
// keep their terminating NUL, a state folder that is ours alone, damaged
// device files that are shown, and a signing key that follows its container.
#include <sys/stat.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "softskf_fixture.h"

using namespace skftest;
using testsupport::FromHex;
using testsupport::ReadFile;
using testsupport::ToHex;
using testsupport::WriteFile;

namespace {

const std::string kAuthKey = "0123456789abcdeffedcba9876543210";

// SM4-ECB of the random number padded with zero bytes, by the openssl command line.
std::string AuthAnswer(const testsupport::TempDir& dir, const std::string& key, const std::string& random) {
  std::string block = random;
  block.resize(16, '\0');
  WriteFile(dir / "d0", block);
  return FromHex(Shell("openssl enc -sm4-ecb -nopad -K " + key + " -in " + ShellQuote(dir / "d0") +
                       " | od -An -v -tx1 | tr -d ' \\n'"));
}

}  // namespace

class SoftTokenGuardTest : public SoftTokenTest {
 protected:
  // Connects dev1 and passes device authentication with `key`.
  skf::DEVHANDLE Authenticated(const std::string& key = kAuthKey) {
    skf::DEVHANDLE dev = nullptr;
    EXPECT_EQ(SKF_CALL(*lib_, SKF_ConnectDev)((char*)"dev1", &dev), skf::SAR_OK);
    EXPECT_EQ(Authenticate(dev, key), skf::SAR_OK);
    return dev;
  }
  skf::ULONG Authenticate(skf::DEVHANDLE dev, const std::string& key) {
    unsigned char random[8] = {};
    EXPECT_EQ(SKF_CALL(*lib_, SKF_GenRandom)(dev, random, sizeof random), skf::SAR_OK);
    std::string answer = AuthAnswer(dir_, key, std::string((char*)random, sizeof random));
    return SKF_CALL(*lib_, SKF_DevAuth)(dev, (skf::BYTE*)answer.data(), static_cast<skf::ULONG>(answer.size()));
  }
  skf::ULONG Sign(skf::HCONTAINER container) {
    skf::BYTE digest[32] = {7};
    skf::ECCSIGNATUREBLOB sig{};
    return SKF_CALL(*lib_, SKF_ECCSignData)(container, digest, 32, &sig);
  }
  skf::ULONG Verify(skf::HAPPLICATION app, const std::string& pin, skf::ULONG* retry) {
    return SKF_CALL(*lib_, SKF_VerifyPIN)(app, skf::USER_TYPE, (char*)pin.c_str(), retry);
  }
  skf::ULONG Remaining(skf::HAPPLICATION app) {
    skf::ULONG maxRetry = 0, remain = 0;
    skf::BOOL isDefault = 0;
    EXPECT_EQ(SKF_CALL(*lib_, SKF_GetPINInfo)(app, skf::USER_TYPE, &maxRetry, &remain, &isDefault), skf::SAR_OK);
    return remain;
  }
  void FailStores(const std::string& which) { WriteFile(state() + "/faults", "store " + which + " 0x0A000008\n"); }
  void HealStores() { std::remove((state() + "/faults").c_str()); }
};

TEST_F(SoftTokenGuardTest, PinTriesAreStoredBeforeAnyPinIsTested) {
  Session s = Open(false);
  skf::ULONG retry = 0;
  // A full file system: wrong and right PIN get the same answer, no try is
  // used, and nobody is logged in.
  FailStores("*");
  EXPECT_EQ(Verify(s.application, "99999999", &retry), skf::SAR_WRITEFILEERR);
  EXPECT_EQ(Verify(s.application, kUserPin, &retry), skf::SAR_WRITEFILEERR);
  EXPECT_EQ(Sign(s.container), skf::SAR_USER_NOT_LOGGED_IN);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Verify(s.application, "99999999", &retry), skf::SAR_WRITEFILEERR);
  HealStores();
  EXPECT_EQ(Remaining(s.application), 3u);

  // A login made before is ended by a verification that fails.
  ASSERT_EQ(Verify(s.application, kUserPin, &retry), skf::SAR_OK);
  ASSERT_EQ(Sign(s.container), skf::SAR_OK);
  FailStores("*");
  EXPECT_EQ(Verify(s.application, kUserPin, &retry), skf::SAR_WRITEFILEERR);
  HealStores();
  EXPECT_EQ(Sign(s.container), skf::SAR_USER_NOT_LOGGED_IN);

  // The try is stored but its success is not: an error, no login, and the
  // try stays counted.
  Reload();  // fault counts start with the library
  s = Open(false);
  FailStores("2");
  EXPECT_EQ(Verify(s.application, kUserPin, &retry), skf::SAR_WRITEFILEERR);
  HealStores();
  EXPECT_EQ(Sign(s.container), skf::SAR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(Remaining(s.application), 2u);
  ASSERT_EQ(Verify(s.application, kUserPin, &retry), skf::SAR_OK);
  EXPECT_EQ(retry, 3u);
}

TEST_F(SoftTokenGuardTest, LoginEndsWithTheApplicationItWasMadeFor) {
  Admin(state(), "set-auth-key dev1", kAuthKey + "\n");
  Session s = Open();
  ASSERT_EQ(Sign(s.container), skf::SAR_OK);
  skf::DEVHANDLE admin = Authenticated();
  ASSERT_EQ(SKF_CALL(*lib_, SKF_DeleteApplication)(admin, (char*)"app1"), skf::SAR_OK);
  skf::HAPPLICATION fresh = nullptr;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_CreateApplication)(admin, (char*)"app1", (char*)"55555555", 3, (char*)"66666666", 3,
                                                   skf::SECURE_ANYONE_ACCOUNT, &fresh),
            skf::SAR_OK);
  // The old handle, logged in with the old PIN, reaches nothing of the new one.
  skf::HCONTAINER c = nullptr;
  EXPECT_EQ(SKF_CALL(*lib_, SKF_CreateContainer)(s.application, (char*)"planted", &c),
            skf::SAR_APPLICATION_NOT_EXISTS);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_CreateFile)(s.application, (char*)"planted", 8, skf::SECURE_ANYONE_ACCOUNT,
                                            skf::SECURE_ANYONE_ACCOUNT),
            skf::SAR_APPLICATION_NOT_EXISTS);
  EXPECT_EQ(Sign(s.container), skf::SAR_APPLICATION_NOT_EXISTS);
  skf::ULONG size = 0;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_EnumContainer)(fresh, nullptr, &size), skf::SAR_OK);
  EXPECT_EQ(size, 1u);  // an empty list
  // A handle opened now works with the new PIN.
  skf::HAPPLICATION reopened = nullptr;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_OpenApplication)(s.device, (char*)"app1", &reopened), skf::SAR_OK);
  skf::ULONG retry = 0;
  EXPECT_EQ(Verify(reopened, "66666666", &retry), skf::SAR_OK);
}

TEST_F(SoftTokenGuardTest, CreatingAndDeletingApplicationsNeedDeviceAuthentication) {
  skf::DEVHANDLE dev = nullptr;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_ConnectDev)((char*)"dev1", &dev), skf::SAR_OK);
  skf::HAPPLICATION app = nullptr;
  auto create = [&](skf::DEVHANDLE h, const char* name) {
    return SKF_CALL(*lib_, SKF_CreateApplication)(h, (char*)name, (char*)"11111111", 3, (char*)"22222222", 3,
                                                  skf::SECURE_USER_ACCOUNT, &app);
  };
  EXPECT_EQ(create(dev, "app2"), skf::SAR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_DeleteApplication)(dev, (char*)"app1"), skf::SAR_USER_NOT_LOGGED_IN);
  // No key set yet: nobody passes.
  EXPECT_EQ(Authenticate(dev, kAuthKey), skf::SAR_NOTINITIALIZEERR);
  Admin(state(), "set-auth-key dev1", kAuthKey + "\n");
  skf::DEVINFO info{};
  ASSERT_EQ(SKF_CALL(*lib_, SKF_GetDevInfo)(dev, &info), skf::SAR_OK);
  const skf::ULONG algorithm = info.DevAuthAlgId;  // a packed field
  EXPECT_EQ(algorithm, skf::SGD_SMS4_ECB);

  // A wrong answer, an answer without a random number, and an answer used twice fail.
  EXPECT_EQ(Authenticate(dev, "00000000000000000000000000000000"), skf::SAR_FAIL);
  unsigned char random[8];
  ASSERT_EQ(SKF_CALL(*lib_, SKF_GenRandom)(dev, random, sizeof random), skf::SAR_OK);
  std::string answer = AuthAnswer(dir_, kAuthKey, std::string((char*)random, 8));
  EXPECT_EQ(SKF_CALL(*lib_, SKF_DevAuth)(dev, (skf::BYTE*)answer.data(), 8), skf::SAR_INDATALENERR);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_DevAuth)(dev, (skf::BYTE*)answer.data(), 16), skf::SAR_FAIL);  // used up
  EXPECT_EQ(create(dev, "app2"), skf::SAR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_ChangeDevAuthKey)(dev, (skf::BYTE*)"0123456789abcdef", 16),
            skf::SAR_USER_NOT_LOGGED_IN);

  ASSERT_EQ(Authenticate(dev, kAuthKey), skf::SAR_OK);
  ASSERT_EQ(create(dev, "app2"), skf::SAR_OK);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_CloseApplication)(app), skf::SAR_OK);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_DeleteApplication)(dev, (char*)"app2"), skf::SAR_OK);
  // Another handle of the same device has not passed.
  skf::DEVHANDLE other = nullptr;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_ConnectDev)((char*)"dev1", &other), skf::SAR_OK);
  EXPECT_EQ(create(other, "app3"), skf::SAR_USER_NOT_LOGGED_IN);

  // A new key replaces the old one.
  const std::string newKey = "00112233445566778899aabbccddeeff";
  const std::string raw = FromHex(newKey);
  ASSERT_EQ(SKF_CALL(*lib_, SKF_ChangeDevAuthKey)(dev, (skf::BYTE*)raw.data(), 16), skf::SAR_OK);
  EXPECT_EQ(Authenticate(other, kAuthKey), skf::SAR_FAIL);
  EXPECT_EQ(Authenticate(other, newKey), skf::SAR_OK);
  EXPECT_EQ(create(other, "app3"), skf::SAR_OK);
  EXPECT_EQ(ReadFile(DeviceFile()).find(kAuthKey), std::string::npos);
}

TEST_F(SoftTokenGuardTest, PinVerifiersCostTheSettingAndOldTokensStillOpen) {
  auto words = [](const std::string& line) {
    std::vector<std::string> w;
    std::stringstream in(line);
    for (std::string word; in >> word;) w.push_back(word);
    return w;
  };
  auto lineOf = [&](const std::string& file, const std::string& start) {
    std::stringstream lines(ReadFile(file));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind(start, 0) == 0) return words(line);
    return std::vector<std::string>{};
  };
  // A new device sets PINs at 32 times the former cost.
  Admin(state(), "create-device dev2");
  EXPECT_EQ(lineOf(state() + "/" + ToHex("dev2") + ".dev", "pin-rounds "),
            (std::vector<std::string>{"pin-rounds", "131072"}));

  // A token written before the cost was a setting (4096 rounds, no count
  // stored, no application instance) still opens; a PIN verified there is
  // remade at the cost of today's default.
  std::string old;
  std::stringstream lines(ReadFile(DeviceFile()));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("pin-rounds ", 0) == 0) continue;
    if (line.rfind("pin ", 0) == 0) {
      EXPECT_EQ(words(line).back(), "4096") << line;
    }
    if (line.rfind("pin ", 0) == 0 || line.rfind("app ", 0) == 0) line = line.substr(0, line.rfind(' '));
    old += line + "\n";
  }
  WriteFile(DeviceFile(), old);
  Reload();
  Session s = Open();
  EXPECT_EQ(Sign(s.container), skf::SAR_OK);
  std::vector<std::string> user = lineOf(DeviceFile(), "pin user ");
  ASSERT_EQ(user.size(), 9u);
  EXPECT_EQ(user[8], "131072");
  EXPECT_EQ(lineOf(DeviceFile(), "pin admin ").back(), "4096");  // not verified yet
  // The verifier is PBKDF2-HMAC-SM3 of the PIN with that count, as Python computes it.
  auto py = RunCommand("python3 -c " + ShellQuote("import hashlib; print(hashlib.pbkdf2_hmac('sm3', b'" + kUserPin +
                                                 "', bytes.fromhex('" + user[5] + "'), 131072, 64)[:32].hex())"));
  ASSERT_EQ(py.exitCode, 0);
  EXPECT_EQ(py.output, user[6] + "\n");
  Reload();
  s = Open();
  EXPECT_EQ(Sign(s.container), skf::SAR_OK);
}

TEST_F(SoftTokenGuardTest, FixedFieldsKeepTheirTerminatingNul) {
  Session s = Open();
  const std::string name32(32, 'x'), name31(31, 'y');
  skf::DEVINFO info{};
  EXPECT_EQ(SKF_CALL(*lib_, SKF_SetLabel)(s.device, (char*)name32.c_str()), skf::SAR_INVALIDPARAMERR);
  ASSERT_EQ(SKF_CALL(*lib_, SKF_SetLabel)(s.device, (char*)name31.c_str()), skf::SAR_OK);
  std::memset(&info, 0x55, sizeof info);
  ASSERT_EQ(SKF_CALL(*lib_, SKF_GetDevInfo)(s.device, &info), skf::SAR_OK);
  EXPECT_EQ(std::string(info.Label, sizeof info.Label), name31 + '\0');

  EXPECT_EQ(SKF_CALL(*lib_, SKF_CreateFile)(s.application, (char*)name32.c_str(), 4, skf::SECURE_ANYONE_ACCOUNT,
                                            skf::SECURE_ANYONE_ACCOUNT),
            skf::SAR_NAMELENERR);
  ASSERT_EQ(SKF_CALL(*lib_, SKF_CreateFile)(s.application, (char*)name31.c_str(), 4, skf::SECURE_ANYONE_ACCOUNT,
                                            skf::SECURE_ANYONE_ACCOUNT),
            skf::SAR_OK);
  skf::FILEATTRIBUTE attr;
  std::memset(&attr, 0x55, sizeof attr);
  ASSERT_EQ(SKF_CALL(*lib_, SKF_GetFileInfo)(s.application, (char*)name31.c_str(), &attr), skf::SAR_OK);
  EXPECT_EQ(std::string(attr.FileName, sizeof attr.FileName), name31 + '\0');

  auto r = RunCommand(ShellQuote(testsupport::BinDir() + "/softskf-admin") + " --state-dir " + ShellQuote(state()) +
                          " create-device dev9 label " + name32,
                      {}, true);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.output.find("at most 31 bytes"), std::string::npos) << r.output;
}

TEST_F(SoftTokenGuardTest, AStateFolderOthersMayWriteIsRefused) {
  ASSERT_EQ(chmod(state().c_str(), 0770), 0);
  skf::ULONG size = 0;
  EXPECT_EQ(SKF_CALL(*lib_, SKF_EnumDev)(1, nullptr, &size), skf::SAR_FILEERR);
  skf::DEVHANDLE dev = nullptr;
  EXPECT_EQ(SKF_CALL(*lib_, SKF_ConnectDev)((char*)"dev1", &dev), skf::SAR_FILEERR);
  auto r = RunCommand(ShellQuote(testsupport::BinDir() + "/softskf-admin") + " --state-dir " + ShellQuote(state()) +
                          " list",
                      {}, true);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.output.find("writable by group or others"), std::string::npos) << r.output;
  ASSERT_EQ(chmod(state().c_str(), 0700), 0);
  EXPECT_EQ(SKF_CALL(*lib_, SKF_ConnectDev)((char*)"dev1", &dev), skf::SAR_OK);
}

TEST_F(SoftTokenGuardTest, DamagedDevicesAreListedAndSayWhy) {
  Admin(state(), "create-device dev2");
  const std::string dev2 = state() + "/" + ToHex("dev2") + ".dev";
  WriteFile(dev2, "softskf-device 1\ndevice 64657632 - - 1\nnonsense\nend\n");
  const std::string listing = Admin(state(), "list");
  EXPECT_NE(listing.find("device dev1 label=\"Label1\""), std::string::npos) << listing;
  EXPECT_NE(listing.find("device dev2 damaged"), std::string::npos) << listing;

  auto r = RunCommand(ShellQuote(testsupport::BinDir() + "/softskf-admin") + " --state-dir " + ShellQuote(state()) +
                          " create-device dev2",
                      {}, true);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.output.find("is damaged; delete-device dev2 removes it"), std::string::npos) << r.output;

  // Among all devices, not among the present ones.
  char list[64] = {};
  skf::ULONG size = sizeof list;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_EnumDev)(0, list, &size), skf::SAR_OK);
  EXPECT_EQ(std::string(list, size), std::string("dev1\0dev2\0\0", 11));
  size = sizeof list;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_EnumDev)(1, list, &size), skf::SAR_OK);
  EXPECT_EQ(std::string(list, size), std::string("dev1\0\0", 6));
  Admin(state(), "delete-device dev2");
  Admin(state(), "create-device dev2");
}

TEST_F(SoftTokenGuardTest, SigningFollowsAKeyReplacedInItsContainer) {
  Session s = Open();
  skf::BYTE digest[32] = {9};
  for (int round = 0; round < 2; ++round) {
    skf::ECCPUBLICKEYBLOB pub{};
    if (round == 1) {
      ASSERT_EQ(SKF_CALL(*lib_, SKF_GenECCKeyPair)(s.container, skf::SGD_SM2_1, &pub), skf::SAR_OK);
    } else {
      skf::ULONG len = sizeof pub;
      ASSERT_EQ(SKF_CALL(*lib_, SKF_ExportPublicKey)(s.container, 1, (skf::BYTE*)&pub, &len), skf::SAR_OK);
    }
    for (int i = 0; i < 2; ++i) {
      skf::ECCSIGNATUREBLOB sig{};
      ASSERT_EQ(SKF_CALL(*lib_, SKF_ECCSignData)(s.container, digest, 32, &sig), skf::SAR_OK);
      EXPECT_EQ(SKF_CALL(*lib_, SKF_ECCVerify)(s.device, &pub, digest, 32, &sig), skf::SAR_OK) << round;
    }
  }
  // Logging out stops the ready key too.
  ASSERT_EQ(SKF_CALL(*lib_, SKF_ClearSecureState)(s.application), skf::SAR_OK);
  EXPECT_EQ(Sign(s.container), skf::SAR_USER_NOT_LOGGED_IN);
}
