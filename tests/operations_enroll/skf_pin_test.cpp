// Route table 3 through the running service, finding and opening the token:
// providers, devices, applications, device selection and the user PIN, typed
// by the page or into the PIN dialog, with the retry count read from the
// token's own library.
#include <gtest/gtest.h>

#include "enroll_service_fixture.h"
#include "skf_test_support.h"

namespace enrolltest {
namespace {

class SkfToken : public EnrollService {
 protected:
  // Selection of dev1/app1 by names and the given PIN.
  FormParams ByName(const std::string& pin, FormParams params = {}) {
    params.insert(params.end(), {{"SkfDeviceType", "2"},
                                 {"Provider", kVendor},
                                 {"Device", "dev1"},
                                 {"Application", "app1"},
                                 {"PIN", pin}});
    return params;
  }
  std::vector<std::string> Containers() {
    std::vector<std::string> names;
    for (const Answer& item : ParseAnswers(Ask("/PelSm2SkfGetContainerList", ByName(kUserPin)))) {
      names.push_back(DecodeTwice(item.at("Container")));
    }
    return names;
  }
};

TEST_F(SkfToken, ProvidersDevicesAndApplicationsAreListed) {
  EXPECT_EQ(Ask("/PelSm2SkfGetProviderList"), R"([{"Provider":"SoftVendor"}])");
  EXPECT_EQ(Ask("/PelSm2SkfGetDeviceList", {{"Provider", kVendor}}), R"([{"Device":"dev1"}])");
  EXPECT_EQ(Ask("/PelSm2SkfGetDeviceList", {{"Provider", "NoSuchVendor"}}), "[]");
  EXPECT_EQ(Ask("/PelSm2SkfGetApplicationList", {{"Provider", kVendor}, {"Device", "dev1"}}),
            R"([{"Application":"app1"}])");
  EXPECT_EQ(AskOne("/PelSm2SkfGetDeviceInfo", {{"Provider", kVendor}, {"Device", "dev1"}}),
            (Answer{{"SN", "SN0001"}, {"Lable", "Label1"}, {"errorCode", "0"}}));
  const Answer missing = AskOne("/PelSm2SkfGetDeviceInfo", {{"Provider", kVendor}, {"Device", "dev9"}});
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing.at("errorCode").rfind("getDeviceInfo|2:ConnectDev, ", 0), 0u) << missing.at("errorCode");
  // A second device with a blank in its name: both, in the token's order, encoded twice.
  skftest::Admin(state(), "create-device \"dev 2\" Label2 SN0002");
  EXPECT_EQ(Ask("/PelSm2SkfGetDeviceList", {{"Provider", kVendor}}),
            R"([{"Device":"dev%25202"},{"Device":"dev1"}])");
}

TEST_F(SkfToken, DeviceSelectionBySerialOrName) {
  const FormParams bySerial = {{"Provider", kVendor}, {"DevSN2Name", "SN0001"}, {"bDevSN", "true"}};
  EXPECT_EQ(AskOne("/PelSm2SkfUseDevice", bySerial), (Answer{{"errorCode", "0"}}));
  EXPECT_EQ(AskOne("/PelSm2SkfUseDevice", {{"Provider", kVendor}, {"DevSN2Name", "dev1"}, {"bDevSN", "false"}}),
            (Answer{{"errorCode", "0"}}));
  EXPECT_EQ(AskOne("/PelSm2SkfUseDevice", {{"Provider", kVendor}, {"DevSN2Name", "SN0001"}, {"bDevSN", "TRUE"}}),
            (Answer{{"errorCode", "-20201"}}));
  const Answer unknown =
      AskOne("/PelSm2SkfUseDevice", {{"Provider", kVendor}, {"DevSN2Name", "SN9999"}, {"bDevSN", "true"}});
  EXPECT_EQ(unknown.at("errorCode").rfind("useDevice|10:Have no Device to match", 0), 0u) << unknown.at("errorCode");
  EXPECT_EQ(AskOne("/PelSm2SkfSetDevice", {{"Provider", kVendor}, {"Device", "dev1"}, {"Application", "app1"}}),
            (Answer{{"errorCode", "0"}}));
  const Answer noDevice =
      AskOne("/PelSm2SkfSetDevice", {{"Provider", kVendor}, {"Device", "dev9"}, {"Application", "app1"}});
  EXPECT_EQ(noDevice.at("errorCode").rfind("setDevice|4:ConnectDev", 0), 0u) << noDevice.at("errorCode");
  // The selection by serial number inside another request.
  EXPECT_EQ(AskOne("/PelSm2SkfVerifyPin", {{"SkfDeviceType", "1"},
                                           {"Provider", kVendor},
                                           {"DevSN2Name", "SN0001"},
                                           {"bDevSN", "true"},
                                           {"PIN", kUserPin}}),
            (Answer{{"errorCode", "0"}}));
}

TEST_F(SkfToken, WrongPinsSpendRetriesUntilTheTokenLocks) {
  EXPECT_EQ(AskOne("/PelSm2SkfVerifyPin", ByName(kUserPin)), (Answer{{"errorCode", "0"}}));
  EXPECT_EQ(AskOne("/PelSm2SkfGetPinInfo", ByName("")),
            (Answer{{"MaxNum", "5"}, {"NowSurplusNum", "5"}, {"errorCode", "0"}}));
  for (int left = 4; left >= 0; --left) {
    const Answer refused = AskOne("/PelSm2SkfVerifyPin", ByName("99999999"));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused.at("errorCode").rfind("VerifyPin|1:VerifyPIN, ", 0), 0u) << refused.at("errorCode");
    EXPECT_EQ(RemainingRetries(), left);
  }
  EXPECT_EQ(AskOne("/PelSm2SkfGetPinInfo", ByName("")),
            (Answer{{"MaxNum", "5"}, {"NowSurplusNum", "0"}, {"errorCode", "0"}}));
  // Locked: the right PIN is refused as well.
  const Answer locked = AskOne("/PelSm2SkfVerifyPin", ByName(kUserPin));
  EXPECT_EQ(locked.at("errorCode").rfind("VerifyPin|1:VerifyPIN, ", 0), 0u) << locked.at("errorCode");
  EXPECT_EQ(RemainingRetries(), 0);
}

TEST_F(SkfToken, PinGateStopsTheOperationAndNeverSendsAnEmptyOrCutPin) {
  // Containers are listed once they hold a key pair.
  ASSERT_EQ(AskOne("/PelSm2SkfGenContainerECCKeyPair", ByName(kUserPin, {{"Container", "gate-ok"}})).at("errorCode"), "0");
  // A wrong PIN: keyhold's text, the container is not made, a retry is spent.
  const Answer refused =
      AskOne("/PelSm2SkfGenContainerECCKeyPair", ByName("12345678", {{"Container", "gate-refused"}}));
  EXPECT_EQ(refused.at("errorCode").rfind("VerifyPin|1:VerifyPIN, ", 0), 0u) << refused.at("errorCode");
  EXPECT_EQ(RemainingRetries(), 4);
  // Empty, cut at a zero byte, or not representable: refused before the token
  // sees it, so no retry is spent.
  for (const std::string& pin : {std::string(), kUserPin + std::string(1, '\0') + "9", std::string("\0", 1) + kUserPin}) {
    EXPECT_EQ(AskOne("/PelSm2SkfGenContainerECCKeyPair", ByName(pin, {{"Container", "gate-bad"}})),
              (Answer{{"errorCode", "-1"}}));
  }
  EXPECT_EQ(RemainingRetries(), 4);
  // The gate does not stand before the listing and PIN operations.
  EXPECT_EQ(Containers(), std::vector<std::string>{"gate-ok"});
  EXPECT_EQ(Ask("/PelSm2SkfGetContainerList", ByName("wrong")), R"([{"Container":"gate-ok"}])");
  EXPECT_EQ(RemainingRetries(), 4);
}

TEST_F(SkfToken, PinTypedIntoTheDialog) {
  PinentryAnswers("pin", kUserPin);
  const FormParams select = {{"SkfDeviceType", "2"}, {"Provider", kVendor}, {"Device", "dev1"}, {"Application", "app1"}};
  EXPECT_EQ(AskOne("/PelSm2SkfVerifyPinOfCtrl", select), (Answer{{"errorCode", "0"}}));
  PinentryAnswers("pin", "87654321");
  EXPECT_EQ(AskOne("/PelSm2SkfVerifyPinOfCtrl", select).at("errorCode").rfind("VerifyPinOfCtrl|3:VerifyPIN, ", 0),
            0u);
  EXPECT_EQ(RemainingRetries(), 4);
  PinentryAnswers("cancel");
  EXPECT_EQ(AskOne("/PelSm2SkfVerifyPinOfCtrl", select), (Answer{{"errorCode", "VerifyPinOfCtrl|1:Cancel, 0"}}));
  EXPECT_EQ(RemainingRetries(), 4);
  // Deleting a container on a device the request names, the PIN asked by the dialog.
  ASSERT_EQ(AskOne("/PelSm2SkfGenContainerECCKeyPair", ByName(kUserPin, {{"Container", "to-delete"}})).at("errorCode"),
            "0");
  const FormParams del = {{"Providerdel", kVendor},
                          {"Devicedel", "dev1"},
                          {"Applicationdel", "app1"},
                          {"Containerdel", "to-delete"}};
  FormParams withFlag = del;
  withFlag.emplace_back("bVerifyPin", "true");
  EXPECT_EQ(AskOne("/PelSm2SkfDelContainer", withFlag), (Answer{{"errorCode", "delContainer|4:Cancel, 0"}}));
  FormParams badFlag = del;
  badFlag.emplace_back("bVerifyPin", "1");
  EXPECT_EQ(AskOne("/PelSm2SkfDelContainer", badFlag), (Answer{{"errorCode", "-1"}}));
  EXPECT_EQ(Containers(), std::vector<std::string>{"to-delete"});
  PinentryAnswers("pin", kUserPin);
  EXPECT_EQ(AskOne("/PelSm2SkfDelContainer", withFlag), (Answer{{"errorCode", "0"}}));
  EXPECT_TRUE(Containers().empty());
}

TEST_F(SkfToken, PersistentConnectionKeepsTheSelectionAndLogin) {
  EXPECT_EQ(AskOne("/PelSetCertEnrollConnectType", {{"nType", "true"}}), (Answer{{"errorCode", "0"}}));
  EXPECT_EQ(AskOne("/PelSm2SkfSetDevice", {{"Provider", kVendor}, {"Device", "dev1"}, {"Application", "app1"}}),
            (Answer{{"errorCode", "0"}}));
  EXPECT_EQ(AskOne("/PelSm2SkfVerifyPin", {{"PIN", kUserPin}}), (Answer{{"errorCode", "0"}}));
  // No gate and no selection: the kept device and login serve.
  EXPECT_EQ(AskOne("/PelSm2SkfGenContainerECCKeyPair", {{"Container", "kept"}, {"PIN", "wrong"}}).at("errorCode"), "0");
  EXPECT_EQ(RemainingRetries(), 5);
  EXPECT_EQ(Ask("/PelSm2SkfGetContainerList"), R"([{"Container":"kept"}])");
  EXPECT_EQ(AskOne("/PelSetCertEnrollConnectType", {{"nType", "false"}}), (Answer{{"errorCode", "0"}}));
  // Per request again: a fresh keyhold knows no device, the gate refuses.
  EXPECT_EQ(AskOne("/PelSm2SkfCreateContainer", {{"Container", "kept2"}, {"PIN", kUserPin}}).at("errorCode").rfind(
                "VerifyPin|0:GETADDRESS", 0),
            0u);
}

}  // namespace
}  // namespace enrolltest
