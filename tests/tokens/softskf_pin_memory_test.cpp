// The soft token remembers a PIN it has checked in this process: the same
// PIN again opens at once and signs, while wrong PINs still count down and
// lock, and a PIN changed here or in the stored file is never answered from
// memory.
#include <cstring>

#include "softskf_fixture.h"

using namespace skftest;

namespace {

skf::ULONG Verify(SkfLibrary& lib, skf::HAPPLICATION app, const std::string& pin, skf::ULONG& retry) {
  retry = 99;
  return SKF_CALL(lib, SKF_VerifyPIN)(app, skf::USER_TYPE, (char*)pin.c_str(), &retry);
}

skf::ULONG Remaining(SkfLibrary& lib, skf::HAPPLICATION app) {
  skf::ULONG maxRetry = 0, remain = 99;
  skf::BOOL isDefault = 0;
  EXPECT_EQ(SKF_CALL(lib, SKF_GetPINInfo)(app, skf::USER_TYPE, &maxRetry, &remain, &isDefault), skf::SAR_OK);
  return remain;
}

}  // namespace

TEST_F(SoftTokenTest, RememberedPinSignsAgainAndOpensslVerifies) {
  Session s = Open();  // the first, full check
  skf::ULONG retry = 0;
  skf::ECCPUBLICKEYBLOB pub{};
  skf::ULONG len = sizeof pub;
  ASSERT_EQ(SKF_CALL(*lib_, SKF_ExportPublicKey)(s.container, 1, reinterpret_cast<skf::BYTE*>(&pub), &len),
            skf::SAR_OK);
  const std::string spki = SpkiFromBlob(pub);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(Verify(*lib_, s.application, kUserPin, retry), skf::SAR_OK);
    EXPECT_EQ(retry, 3u);
    SignAndCheck(s, spki, "signed after PIN check " + std::to_string(round));
  }
}

TEST_F(SoftTokenTest, WrongPinsAfterARememberedPinStillCountDownAndLock) {
  Session s = Open();
  skf::ULONG retry = 0;
  EXPECT_EQ(Verify(*lib_, s.application, "99999999", retry), skf::SAR_PIN_INCORRECT);
  EXPECT_EQ(retry, 2u);
  EXPECT_EQ(Remaining(*lib_, s.application), 2u);
  // The right PIN again resets the counter, as any success does, and the
  // reset is stored.
  ASSERT_EQ(Verify(*lib_, s.application, kUserPin, retry), skf::SAR_OK);
  EXPECT_EQ(retry, 3u);
  Reload();
  s = Open();
  EXPECT_EQ(Remaining(*lib_, s.application), 3u);
  EXPECT_EQ(Verify(*lib_, s.application, "99999999", retry), skf::SAR_PIN_INCORRECT);
  EXPECT_EQ(retry, 2u);
  EXPECT_EQ(Verify(*lib_, s.application, "88888888", retry), skf::SAR_PIN_INCORRECT);
  EXPECT_EQ(retry, 1u);
  EXPECT_EQ(Verify(*lib_, s.application, "77777777", retry), skf::SAR_PIN_LOCKED);
  EXPECT_EQ(retry, 0u);
  // Locked: the remembered PIN is refused too, and nothing signs.
  EXPECT_EQ(Verify(*lib_, s.application, kUserPin, retry), skf::SAR_PIN_LOCKED);
  EXPECT_EQ(retry, 0u);
  skf::BYTE digest[32] = {1};
  skf::ECCSIGNATUREBLOB sig{};
  EXPECT_EQ(SKF_CALL(*lib_, SKF_ECCSignData)(s.container, digest, 32, &sig), skf::SAR_USER_NOT_LOGGED_IN);
}

TEST_F(SoftTokenTest, ChangedPinIsNeverAnsweredFromMemory) {
  struct Case {
    const char* what;
    bool inProcess;  // SKF_ChangePIN here, else the stored file replaced by another process
  };
  for (const Case& c : {Case{"SKF_ChangePIN", true}, Case{"file replaced", false}}) {
    SCOPED_TRACE(c.what);
    Reload();
    Session s = Open();
    skf::ULONG retry = 0;
    ASSERT_EQ(Verify(*lib_, s.application, kUserPin, retry), skf::SAR_OK);  // remembered
    if (c.inProcess) {
      ASSERT_EQ(SKF_CALL(*lib_, SKF_ChangePIN)(s.application, skf::USER_TYPE, (char*)kUserPin.c_str(),
                                               (char*)"33333333", &retry),
                skf::SAR_OK);
    } else {
      Admin(state(), "change-pin dev1 app1 user", kUserPin + "\n33333333\n");
    }
    EXPECT_EQ(Verify(*lib_, s.application, kUserPin, retry), skf::SAR_PIN_INCORRECT);
    EXPECT_EQ(retry, 2u);
    skf::BYTE digest[32] = {1};
    skf::ECCSIGNATUREBLOB sig{};
    EXPECT_EQ(SKF_CALL(*lib_, SKF_ECCSignData)(s.container, digest, 32, &sig), skf::SAR_USER_NOT_LOGGED_IN);
    ASSERT_EQ(Verify(*lib_, s.application, "33333333", retry), skf::SAR_OK);
    EXPECT_EQ(SKF_CALL(*lib_, SKF_ECCSignData)(s.container, digest, 32, &sig), skf::SAR_OK);
    // Back to the first PIN for the next case.
    ASSERT_EQ(SKF_CALL(*lib_, SKF_ChangePIN)(s.application, skf::USER_TYPE, (char*)"33333333",
                                             (char*)kUserPin.c_str(), &retry),
              skf::SAR_OK);
  }
}
