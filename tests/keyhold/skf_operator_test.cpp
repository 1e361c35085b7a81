// keyhold's SKF exports over the soft token: vendor registration and device
// selection, PIN retries through the PIN program, containers and data files,
// the switches for the scan of all containers and the PIN program's desktop,
// and the failure paths driven by the token's fault injection.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "cert_fixture.h"
#include "skf_token_fixture.h"

namespace keyhold_test {
namespace {

using skftest::Shell;
using testsupport::ShellQuote;

TEST_F(SkfToken, VendorLibrariesAreTakenOnlyFromSafePaths) {
  VARIANT list;
  VariantInit(&list);
  struct Case {
    const char* what;
    std::string path;
    const char* mode;  // the copy's mode, or nullptr for no copy
  };
  const std::string copy = dir_ / "vendor/copy.so";
  // Folders open to all and to the group, each with a closed copy.
  for (const char* folder : {"open", "group"}) {
    Shell("mkdir -p " + ShellQuote(dir_ / folder) + " && cp " + ShellQuote(vendorLibrary()) + " " +
          ShellQuote(dir_ / folder + "/copy.so") + " && chmod 0755 " + ShellQuote(dir_ / folder + "/copy.so"));
  }
  Shell("chmod 0777 " + ShellQuote(dir_ / "open") + " && chmod 0775 " + ShellQuote(dir_ / "group"));
  const std::vector<Case> cases = {
      {"missing file", dir_ / "vendor/missing.so", nullptr},
      {"relative path", "vendor/softskf.so", nullptr},
      {"writable by the group", copy, "0775"},
      {"writable by anyone", copy, "0757"},
      {"a folder", dir_ / "vendor", nullptr},
      {"in a folder open to all", dir_ / "open/copy.so", nullptr},
      {"in a folder the group may write", dir_ / "group/copy.so", nullptr},
  };
  for (const Case& c : cases) {
    if (c.mode) {
      Shell("cp " + ShellQuote(vendorLibrary()) + " " + ShellQuote(copy) + " && chmod " + c.mode + " " +
            ShellQuote(copy));
    }
    RegisterVendor("Other", c.path);
    EXPECT_EQ(KH_FN(lib_, sm_skf_listDevice)(handle_, B("Other").get(), &list), 1) << c.what;
    EXPECT_EQ(TakeError(), "listDevice|1:Dll isn't found, 0") << c.what;
    EXPECT_EQ(KH_FN(lib_, sm_skf_useDevice)(handle_, B("Other").get(), B("dev1").get(), 0), 1) << c.what;
    EXPECT_EQ(TakeError(), "useDevice|3:Dll isn't found, 0") << c.what;
  }
  // The registered copy itself is taken; unknown providers are not.
  EXPECT_EQ(List(KH_FN(lib_, sm_skf_listProvider)(nullptr, &list), list),
            (std::vector<std::string>{"Other", kVendor}));
  EXPECT_EQ(List(KH_FN(lib_, sm_skf_listDevice)(handle_, B(kVendor).get(), &list), list),
            std::vector<std::string>{"dev1"});
  EXPECT_EQ(KH_FN(lib_, sm_skf_listDevice)(handle_, B("Nobody").get(), &list), 1);
  EXPECT_EQ(TakeError(), "listDevice|1:Dll isn't found, 0");
  EXPECT_EQ(KH_FN(lib_, sm_skf_listDevice)(handle_, B("").get(), &list), 1);
  EXPECT_EQ(TakeError(), "listDevice|0:Param fail, 0");
}

TEST_F(SkfToken, DeviceSelectionBySerialAndByName) {
  skftest::Admin(state(), "create-device dev2 Label2 sn0001");
  skftest::Admin(state(), "set-pin-cost dev2 4096");
  skftest::Admin(state(), "create-app dev2 other 3", kAdminPin + "\n" + kUserPin + "\n");
  skftest::Admin(state(), "create-device dev3 Label3 SN0003");
  VARIANT list;
  VariantInit(&list);
  // The serial is compared exactly: "sn0001" is not "SN0001".
  ASSERT_EQ(KH_FN(lib_, sm_skf_useDevice)(handle_, B(kVendor).get(), B("sn0001").get(), VARIANT_TRUE), 0)
      << TakeError();
  EXPECT_EQ(List(KH_FN(lib_, sm_skf_getDeviceInfo)(handle_, B(kVendor).get(), B("dev2").get(), &list), list),
            (std::vector<std::string>{"sn0001", "Label2"}));
  EXPECT_EQ(KH_FN(lib_, sm_skf_useDevice)(handle_, B(kVendor).get(), B("SN9999").get(), VARIANT_TRUE), 1);
  EXPECT_EQ(TakeError(), "useDevice|10:Have no Device to match, 0");
  // dev3 has no application: the device stays connected, the export fails.
  EXPECT_EQ(KH_FN(lib_, sm_skf_useDevice)(handle_, B(kVendor).get(), B("dev3").get(), 0), 1);
  EXPECT_EQ(TakeError(), "useDevice|11:have no application to use, 0");
  EXPECT_EQ(KH_FN(lib_, sm_skf_setDevice)(handle_, B(kVendor).get(), B("dev1").get(), B("nope").get()), 1);
  EXPECT_EQ(TakeError().rfind("setDevice|5:OpenApplication, ", 0), 0u);
  ASSERT_EQ(KH_FN(lib_, sm_skf_setDevice)(handle_, B(kVendor).get(), B("dev1").get(), B("app1").get()), 0)
      << TakeError();
  EXPECT_EQ(List(KH_FN(lib_, sm_skf_GetPinInfo)(handle_, &list), list),
            (std::vector<std::string>{"5", "5"}));
}

TEST_F(SkfToken, NothingSelectedFailsAtTheEntryPointLookup) {
  VARIANT_BOOL ok = 7;
  EXPECT_EQ(KH_FN(lib_, sm_skf_VerifyPin)(handle_, B(kUserPin).get(), &ok), 1);
  EXPECT_EQ(ok, VARIANT_FALSE);
  EXPECT_EQ(TakeError(), "VerifyPin|0:GETADDRESS, 6");
  EXPECT_EQ(KH_FN(lib_, sm_skf_VerifyPin)(handle_, B("").get(), &ok), 1);
  EXPECT_EQ(TakeError(), "VerifyPin|0:Param fail, 0");
  Bstr out;
  EXPECT_EQ(KH_FN(lib_, sm_skf_exportSignX509Cert)(handle_, B("c").get(), out.out()), 1);
  EXPECT_EQ(out.utf8(), "");
  EXPECT_EQ(TakeError(), "exportSignX509Cert|0:GETADDRESS, 6");
  EXPECT_EQ(KH_FN(lib_, sm_skf_createContainer)(handle_, B("").get()), 1);
  EXPECT_EQ(TakeError(), "createContainer|0:Param fail, 0");
  KH_LONG count = -1;
  EXPECT_EQ(KH_FN(lib_, sm_skf_getCountOfCert)(handle_, &count), 0);
  EXPECT_EQ(count, 0);
}

TEST_F(SkfToken, PinRetriesThroughThePinProgram) {
  SelectAndLogIn();
  const int full = RemainingRetries();
  ASSERT_EQ(full, 5);
  struct Case {
    const char* what;
    std::string mode, pin;
    KH_LONG result;
    VARIANT_BOOL ok;
    std::string error;  // prefix
    int retriesLeft;
  };
  const std::vector<Case> cases = {
      {"cancelled", "cancel", "", 1, VARIANT_FALSE, "VerifyPinOfCtrl|1:Cancel, 0", full},
      {"nothing typed", "pin", "", 1, VARIANT_FALSE, "VerifyPinOfCtrl|1:Cancel, 0", full},
      {"too long for the room", "pin", std::string(600, '7'), 1, VARIANT_FALSE,
       "VerifyPinOfCtrl|1:PIN is too long, 0", full},
      {"wrong", "pin", "99999999", 0, VARIANT_FALSE, "VerifyPinOfCtrl|3:VerifyPIN, ", full - 1},
      {"wrong again", "pin", "99999998", 0, VARIANT_FALSE, "VerifyPinOfCtrl|3:VerifyPIN, ", full - 2},
      {"right", "pin", kUserPin, 0, VARIANT_TRUE, "", full},
  };
  for (const Case& c : cases) {
    PinentryAnswers(c.mode, c.pin);
    VARIANT_BOOL ok = 7;
    EXPECT_EQ(KH_FN(lib_, sm_skf_VerifyPinOfCtrl)(handle_, &ok), c.result) << c.what;
    EXPECT_EQ(ok, c.ok) << c.what;
    std::string error = TakeError();
    if (c.error.empty()) {
      EXPECT_EQ(error, "") << c.what;
    } else {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
    }
    EXPECT_EQ(RemainingRetries(), c.retriesLeft) << c.what;
  }
}

TEST_F(SkfToken, ContainerRemovalAsksForThePin) {
  skftest::Admin(state(), "gen-key dev1 app1 c1 sign", kUserPin + "\n");
  skftest::Admin(state(), "gen-key dev1 app1 c2 sign", kUserPin + "\n");
  auto remove = [&](const char* name, VARIANT_BOOL verify) {
    return KH_FN(lib_, sm_skf_delContainer)(handle_, B(kVendor).get(), B("dev1").get(), B("app1").get(),
                                            B(name).get(), verify);
  };
  PinentryAnswers("cancel");
  EXPECT_EQ(remove("c1", VARIANT_TRUE), 1);
  EXPECT_EQ(TakeError(), "delContainer|4:Cancel, 0");
  PinentryAnswers("pin", std::string(600, '1'));
  EXPECT_EQ(remove("c1", VARIANT_TRUE), 1);
  EXPECT_EQ(TakeError(), "delContainer|4:PIN is too long, 0");
  EXPECT_EQ(RemainingRetries(), 5);
  // A pinentry that cannot start, or one that never answers, is no cancel.
  setenv("PINENTRY_PROGRAM", "/nonexistent/pinentry", 1);
  EXPECT_EQ(remove("c1", VARIANT_TRUE), 1);
  EXPECT_EQ(TakeError(), "delContainer|5:Have no Pin DialogBox, 0");
  setenv("PINENTRY_PROGRAM", (testsupport::SourceDir() + "/tests/keyhold/fake_pinentry.sh").c_str(), 1);
  setenv("CORVANE_PIN_TIMEOUT", "1", 1);
  PinentryAnswers("hang");
  EXPECT_EQ(remove("c1", VARIANT_TRUE), 1);
  EXPECT_EQ(TakeError(), "delContainer|5:PIN dialog timed out, 0");
  unsetenv("CORVANE_PIN_TIMEOUT");
  EXPECT_EQ(RemainingRetries(), 5);
  PinentryAnswers("pin", "00000000");
  EXPECT_EQ(remove("c1", VARIANT_TRUE), 1);
  EXPECT_EQ(TakeError().rfind("delContainer|6:VerifyPIN, ", 0), 0u);
  EXPECT_EQ(RemainingRetries(), 4);
  PinentryAnswers("pin", kUserPin);
  EXPECT_EQ(remove("c1", VARIANT_TRUE), 0) << TakeError();
  // Any other flag asks for no PIN: this token then refuses the deletion,
  // and its own code is the result.
  PinentryAnswers("cancel");
  EXPECT_EQ(remove("c2", 1), 0x0A00002D);
  EXPECT_EQ(TakeError(), "delContainer|7:DeleteContainer, A00002D");
  SelectAndLogIn();
  VARIANT list;
  VariantInit(&list);
  EXPECT_EQ(List(KH_FN(lib_, sm_skf_listContainer)(handle_, &list), list), std::vector<std::string>{"c2"});
}

TEST_F(SkfToken, ContainersAndDataFiles) {
  SelectAndLogIn();
  VARIANT list;
  VariantInit(&list);
  ASSERT_EQ(KH_FN(lib_, sm_skf_createContainer)(handle_, B("empty").get()), 0) << TakeError();
  auto pair = List(KH_FN(lib_, sm_skf_genContainerECCKeyPair)(handle_, B("sm2").get(), &list), list);
  ASSERT_TRUE(pair) << TakeError();
  EXPECT_EQ((*pair)[0], "sm2");
  Bstr generated;
  ASSERT_EQ(KH_FN(lib_, sm_skf_genContainer)(handle_, generated.out()), 0);
  EXPECT_EQ(generated.utf8().size(), 36u);
  // Only containers holding an SM2 key are listed.
  EXPECT_EQ(List(KH_FN(lib_, sm_skf_listContainer)(handle_, &list), list), std::vector<std::string>{"sm2"});
  // A new key pair under the same name replaces the container.
  auto again = List(KH_FN(lib_, sm_skf_genContainerECCKeyPair)(handle_, B("sm2").get(), &list), list);
  ASSERT_TRUE(again) << TakeError();
  EXPECT_NE((*again)[1], (*pair)[1]);
  ASSERT_EQ(KH_FN(lib_, sm_skf_deleteContainer)(handle_, B("empty").get()), 0);
  EXPECT_EQ(KH_FN(lib_, sm_skf_deleteContainer)(handle_, B("empty").get()), 1);
  EXPECT_EQ(TakeError().rfind("deleteContainer|1:DeleteContainer, ", 0), 0u);

  Bstr read;
  ASSERT_EQ(KH_FN(lib_, sm_skf_readData)(handle_, read.out()), 0);
  EXPECT_EQ(read.utf8(), "");
  EXPECT_EQ(TakeError(), "");
  ASSERT_EQ(KH_FN(lib_, sm_skf_writeData)(handle_, B("a first and longer text").get()), 0) << TakeError();
  ASSERT_EQ(KH_FN(lib_, sm_skf_writeData)(handle_, B("second \xe6\x96\x87").get()), 0) << TakeError();
  ASSERT_EQ(KH_FN(lib_, sm_skf_readData)(handle_, read.out()), 0);
  EXPECT_EQ(read.utf8(), "second \xe6\x96\x87");
  ASSERT_EQ(KH_FN(lib_, sm_skf_writeDataEx)(handle_, B("notes").get(), B("named file").get()), 0);
  ASSERT_EQ(KH_FN(lib_, sm_skf_readDataEx)(handle_, B("notes").get(), read.out()), 0);
  EXPECT_EQ(read.utf8(), "named file");
  EXPECT_EQ(KH_FN(lib_, sm_skf_readDataEx)(handle_, B("").get(), read.out()), 1);
  EXPECT_EQ(TakeError(), "readDataEx|0:Param fail, 0");
  EXPECT_EQ(KH_FN(lib_, sm_skf_writeData)(handle_, B("").get()), 1);
  EXPECT_EQ(TakeError(), "writeData|0:Param fail, 0");
}

TEST_F(SkfToken, EnvelopeInputsAreChecked) {
  const std::string cert = Base64(Certificates().Der(Certificates().leaf));
  Bstr out;
  // Only SM1 and SM4 name a symmetric algorithm of an envelope.
  EXPECT_EQ(KH_FN(lib_, sm_skf_getEnveloped)(nullptr, B(cert).get(), 0x201, B("AAAA").get(),
                                             B(Base64(std::string(120, 'k'))).get(), out.out()),
            1);
  EXPECT_EQ(TakeError(), "getEnveloped|0:Param fail, 0");
  EXPECT_EQ(KH_FN(lib_, sm_skf_getEnveloped)(nullptr, B(cert).get(), 0x401, B("AA=").get(),
                                             B(Base64(std::string(120, 'k'))).get(), out.out()),
            1);
  EXPECT_EQ(TakeError(), "getEnveloped|0:Base64 data format is illegal, 0");
}

// Every failing token call is reported with its step and the token's code,
// and nothing is left half done.
TEST_F(SkfToken, TokenFailuresAsOneTable) {
  skftest::Admin(state(), "gen-key dev1 app1 c1 sign", kUserPin + "\n");
  SelectAndLogIn();
  struct Case {
    const char* fault;
    std::function<KH_LONG()> call;
    KH_LONG result;
    std::string error;
  };
  auto name = [](const char* text) { return Bstr(std::string(text)); };
  Bstr out;
  VARIANT list;
  VariantInit(&list);
  VARIANT_BOOL flag = 0;
  const std::string code = "A00000F";
  const std::vector<Case> cases = {
      {"SKF_GetPINInfo", [&] { return KH_FN(lib_, sm_skf_GetPinInfo)(handle_, &list); }, 1,
       "GetPinInfo|1:GetPINInfo, "},
      {"SKF_VerifyPIN", [&] { return KH_FN(lib_, sm_skf_VerifyPin)(handle_, name("22222222").get(), &flag); },
       0, "VerifyPin|1:VerifyPIN, "},
      {"SKF_CreateContainer", [&] { return KH_FN(lib_, sm_skf_createContainer)(handle_, name("x").get()); },
       1, "createContainer|1:CreateContainer, "},
      {"SKF_CloseContainer", [&] { return KH_FN(lib_, sm_skf_createContainer)(handle_, name("y").get()); },
       1, "createContainer|2:CloseContainer, "},
      {"SKF_GenECCKeyPair",
       [&] { return KH_FN(lib_, sm_skf_genContainerP10)(handle_, name("CN=a").get(), name("").get(), -1, &list); },
       1, "genContainerP10|2:GenECCKeyPair, "},
      {"SKF_Digest",
       [&] { return KH_FN(lib_, sm_skf_genP10)(handle_, name("c1").get(), name("CN=a").get(), name("").get(), -1, out.out()); },
       1, "genP10|4:Digest, "},
      {"SKF_DigestInit",
       [&] { return KH_FN(lib_, sm_skf_signData)(handle_, name("c1").get(), name("d").get(), name("").get(), -1, out.out()); },
       1, "signData|3:DigestInit, "},
      {"SKF_ECCSignData",
       [&] { return KH_FN(lib_, sm_skf_signData)(handle_, name("c1").get(), name("d").get(), name("").get(), 0, out.out()); },
       1, "signData|6:ECCSignData, "},
      {"SKF_OpenContainer",
       [&] { return KH_FN(lib_, sm_skf_exportSignX509Cert)(handle_, name("c1").get(), out.out()); }, 1,
       "exportSignX509Cert|1:OpenContainer, "},
      {"SKF_ExportCertificate",
       [&] { return KH_FN(lib_, sm_skf_exportEncX509Cert)(handle_, name("c1").get(), out.out()); }, 1,
       "exportEncX509Cert|2:ExportCertificate, "},
      {"SKF_ExportPublicKey",
       [&] { return KH_FN(lib_, sm_skf_encryptData)(handle_, name("c1").get(), name("p").get(), out.out()); }, 1,
       "encryptData|2:ExportPublicKey, "},
      {"SKF_CreateFile", [&] { return KH_FN(lib_, sm_skf_writeData)(handle_, name("t").get()); }, 1,
       "writeData|2:CreateFile, "},
      {"SKF_WriteFile", [&] { return KH_FN(lib_, sm_skf_writeDataEx)(handle_, name("f").get(), name("t").get()); },
       1, "writeDataEx|3:WriteFile, "},
      {"SKF_ConnectDev",
       [&] { return KH_FN(lib_, sm_skf_getDeviceInfo)(handle_, name("SoftVendor").get(), name("dev1").get(), &list); },
       1, "getDeviceInfo|2:ConnectDev, "},
      {"SKF_EnumDev", [&] { return KH_FN(lib_, sm_skf_listDevice)(handle_, name("SoftVendor").get(), &list); },
       1, "listDevice|2:EnumDev, "},
      {"SKF_DeleteContainer",
       [&] {
         return KH_FN(lib_, sm_skf_delContainer)(handle_, name("SoftVendor").get(), name("dev1").get(),
                                                 name("app1").get(), name("c1").get(), 0);
       },
       0x0A00000F, "delContainer|7:DeleteContainer, "},
  };
  for (const Case& c : cases) {
    Faults(std::string(c.fault) + " * 0x0A00000F\n");
    EXPECT_EQ(c.call(), c.result) << c.fault;
    EXPECT_EQ(TakeError(), c.error + code) << c.fault;
    Faults("");
    VariantClear(&list);
  }
  // The container the failed calls touched is still whole.
  VariantInit(&list);
  EXPECT_EQ(List(KH_FN(lib_, sm_skf_listContainer)(handle_, &list), list), std::vector<std::string>{"c1"});
  Bstr signature;
  EXPECT_EQ(KH_FN(lib_, sm_skf_signData)(handle_, name("c1").get(), name("d").get(), name("").get(), -1,
                                         signature.out()),
            0)
      << TakeError();
}

// The openings the operations share keep each operation's own steps: a
// container with its public key (open 1, export 2, the export's name as the
// operation reports it) and a device with its information (the connection,
// then the read one step later).
TEST_F(SkfToken, OpeningFailuresKeepEachOperationsSteps) {
  skftest::Admin(state(), "gen-key dev1 app1 c1 sign", kUserPin + "\n");
  SelectAndLogIn();
  auto name = [](const char* text) { return Bstr(std::string(text)); };
  Bstr signature;
  ASSERT_EQ(KH_FN(lib_, sm_skf_signData)(handle_, name("c1").get(), name("d").get(), name("").get(), 0,
                                         signature.out()),
            0)
      << TakeError();
  Bstr out;
  VARIANT list;
  VariantInit(&list);
  VARIANT_BOOL valid = 0;
  const auto sign = [&] {
    return KH_FN(lib_, sm_skf_signData)(handle_, name("c1").get(), name("d").get(), name("").get(), 0, out.out());
  };
  const auto verify = [&] {
    return KH_FN(lib_, sm_skf_verifySignData)(handle_, name("c1").get(), name("d").get(), signature.get(),
                                              name("").get(), 0, &valid);
  };
  const auto encrypt = [&] {
    return KH_FN(lib_, sm_skf_encryptData)(handle_, name("c1").get(), name("p").get(), out.out());
  };
  const auto import = [&] {
    return KH_FN(lib_, sm_skf_importSignX509Cert)(handle_, name("c1").get(), name("certificate").get());
  };
  const auto deviceInfo = [&] {
    return KH_FN(lib_, sm_skf_getDeviceInfo)(handle_, name("SoftVendor").get(), name("dev1").get(), &list);
  };
  const auto useBySerial = [&] {
    return KH_FN(lib_, sm_skf_useDevice)(handle_, name("SoftVendor").get(), name("SN0001").get(), VARIANT_TRUE);
  };
  struct Case {
    const char* fault;
    std::function<KH_LONG()> call;
    std::string error;
  };
  // The selection goes with the last two.
  const Case cases[] = {
      {"SKF_OpenContainer", sign, "signData|1:OpenContainer, "},
      {"SKF_ExportPublicKey", sign, "signData|2:ExportPublicKey, "},
      {"SKF_OpenContainer", verify, "verifySignData|1:OpenContainer, "},
      {"SKF_ExportPublicKey", verify, "verifySignData|2:ExportPublicKey, "},
      {"SKF_OpenContainer", encrypt, "encryptData|1:OpenContainer, "},
      {"SKF_OpenContainer", import, "importSignX509Cert|1:OpenContainer, "},
      {"SKF_ExportPublicKey", import, "importSignX509Cert|2:SKF_ExportPublicKey, "},
      {"SKF_GetDevInfo", deviceInfo, "getDeviceInfo|3:GetDevInfo, "},
      {"SKF_ConnectDev", useBySerial, "useDevice|7:ConnectDev, "},
      {"SKF_GetDevInfo", useBySerial, "useDevice|8:GetDevInfo, "},
  };
  for (const Case& c : cases) {
    Faults(std::string(c.fault) + " * 0x0A00000F\n");
    EXPECT_EQ(c.call(), 1) << c.error;
    EXPECT_EQ(TakeError(), c.error + "A00000F");
    Faults("");
    VariantClear(&list);
  }
  // Nothing is left half open: the device selects again and the key signs.
  SelectAndLogIn();
  EXPECT_EQ(sign(), 0) << TakeError();
  EXPECT_EQ(verify(), 0) << TakeError();
  EXPECT_EQ(valid, VARIANT_TRUE);
}

TEST_F(SkfToken, ScanFailuresCountNothing) {
  skftest::Admin(state(), "gen-key dev1 app1 c1 sign", kUserPin + "\n");
  KH_LONG count = -1;
  // A library that cannot list its devices is passed over.
  Faults("SKF_EnumDev 1 0x0A000001\n");
  EXPECT_EQ(KH_FN(lib_, sm_skf_getCountOfCert)(handle_, &count), 0);
  EXPECT_EQ(count, 0);
  // A device that fails to connect ends the scan: no certificate is counted.
  Faults("SKF_ConnectDev * 0x0A000023\n");
  count = -1;
  EXPECT_EQ(KH_FN(lib_, sm_skf_getCountOfCert)(handle_, &count), 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(TakeError(), "getCountOfCert|1:SKFOperator, A000023");
  Faults("");
  EXPECT_EQ(KH_FN(lib_, sm_skf_getCountOfCert)(handle_, &count), 0) << TakeError();
  EXPECT_EQ(count, 0);  // c1 holds a key pair but no certificate
}

}  // namespace
}  // namespace keyhold_test

namespace keyhold_test {
namespace {

// keyhold installed without its PIN program: the PIN cannot be asked for,
// and the token is not asked either.
TEST_F(SkfToken, WithoutThePinProgramNoRetryIsSpent) {
  const std::string folder = dir_ / "lonely";
  Shell("mkdir -p " + ShellQuote(folder) + " && cp " + ShellQuote(KeyholdPath()) + " " +
        ShellQuote(folder + "/keyhold.so"));
  void* lonely = dlopen((folder + "/keyhold.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lonely, nullptr) << dlerror();
  auto fn = [&](const char* name) { return dlsym(lonely, name); };
  auto getHandle = reinterpret_cast<decltype(&::getLibraryHandle)>(fn("getLibraryHandle"));
  auto release = reinterpret_cast<decltype(&::releaseLibraryHandle)>(fn("releaseLibraryHandle"));
  auto useDevice = reinterpret_cast<decltype(&::sm_skf_useDevice)>(fn("sm_skf_useDevice"));
  auto verify = reinterpret_cast<decltype(&::sm_skf_VerifyPinOfCtrl)>(fn("sm_skf_VerifyPinOfCtrl"));
  auto takeError = reinterpret_cast<decltype(&::getEnrollError)>(fn("getEnrollError"));
  KH_HANDLE handle = getHandle();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(useDevice(handle, B(kVendor).get(), B("dev1").get(), 0), 0);
  PinentryAnswers("pin", kUserPin);
  VARIANT_BOOL ok = 7;
  EXPECT_EQ(verify(handle, &ok), 1);
  EXPECT_EQ(ok, VARIANT_FALSE);
  Bstr error;
  takeError(handle, error.out());
  EXPECT_EQ(error.utf8(), "VerifyPinOfCtrl|2:Have no Pin DialogBox, 0");
  EXPECT_EQ(RemainingRetries(), 5);
  release(handle);
  dlclose(lonely);
}

}  // namespace
}  // namespace keyhold_test

namespace keyhold_test {
namespace {

// Digest handles are closed when the library offers SKF_CloseHandle; a
// library without it still signs.
TEST_F(SkfToken, LibraryWithoutCloseHandleStillSigns) {
  const std::string variant = dir_ / "vendor/no_closehandle.so";
  Shell("cp " + ShellQuote(skftest::SoftSkfVariantPath("softskf_no_closehandle.so")) + " " +
        ShellQuote(variant) + " && chmod 0755 " + ShellQuote(variant));
  RegisterVendor(kVendor, variant);
  SelectAndLogIn();
  VARIANT list;
  VariantInit(&list);
  auto made = List(KH_FN(lib_, sm_skf_genContainerP10)(handle_, B("CN=a").get(), B("").get(), VARIANT_TRUE,
                                                       &list),
                   list);
  ASSERT_TRUE(made) << TakeError();
  Bstr signature;
  ASSERT_EQ(KH_FN(lib_, sm_skf_signData)(handle_, B((*made)[0]).get(), B("data").get(), B("").get(),
                                         VARIANT_TRUE, signature.out()),
            0)
      << TakeError();
  VARIANT_BOOL valid = 0;
  EXPECT_EQ(KH_FN(lib_, sm_skf_verifySignData)(handle_, B((*made)[0]).get(), B("data").get(), signature.get(),
                                               B("").get(), VARIANT_TRUE, &valid),
            0)
      << TakeError();
  EXPECT_EQ(valid, VARIANT_TRUE);
}

// The scan passes over containers without keys unless every container is
// asked for: a certificate put by the token's own library into a keyless
// container (made with openssl) counts only after sm_skf_setAllCertSelected.
TEST_F(SkfToken, ScanOfAllContainersIsSwitchedOnAndOff) {
  Shell("openssl genpkey -algorithm SM2 -out " + ShellQuote(dir_ / "k.pem") + " && openssl req -x509 -new -key " +
        ShellQuote(dir_ / "k.pem") + " -subj /CN=Keyless -sm3 -days 30 -outform DER -out " +
        ShellQuote(dir_ / "c.der"));
  std::string der = testsupport::ReadFile(dir_ / "c.der");
  {
    skftest::SkfLibrary token(vendorLibrary());
    ASSERT_TRUE(token.loaded());
    skf::DEVHANDLE device = nullptr;
    skf::HAPPLICATION application = nullptr;
    skf::HCONTAINER container = nullptr;
    skf::ULONG retry = 0;
    ASSERT_EQ(SKF_CALL(token, SKF_ConnectDev)((char*)"dev1", &device), skf::SAR_OK);
    ASSERT_EQ(SKF_CALL(token, SKF_OpenApplication)(device, (char*)"app1", &application), skf::SAR_OK);
    ASSERT_EQ(SKF_CALL(token, SKF_VerifyPIN)(application, skf::USER_TYPE, (char*)kUserPin.c_str(), &retry),
              skf::SAR_OK);
    ASSERT_EQ(SKF_CALL(token, SKF_CreateContainer)(application, (char*)"keyless", &container), skf::SAR_OK);
    ASSERT_EQ(SKF_CALL(token, SKF_ImportCertificate)(container, 1, reinterpret_cast<skf::BYTE*>(der.data()),
                                                     static_cast<skf::ULONG>(der.size())),
              skf::SAR_OK);
    SKF_CALL(token, SKF_CloseContainer)(container);
    SKF_CALL(token, SKF_CloseApplication)(application);
    SKF_CALL(token, SKF_DisConnectDev)(device);
  }
  VARIANT list;
  VariantInit(&list);
  KH_LONG count = -1;
  for (VARIANT_BOOL all : {VARIANT_BOOL{0}, VARIANT_BOOL{1}, VARIANT_BOOL{0}}) {
    EXPECT_EQ(KH_FN(lib_, sm_skf_setAllCertSelected)(handle_, all), 0);
    ASSERT_EQ(KH_FN(lib_, sm_skf_getCountOfCert)(handle_, &count), 0) << TakeError();
    EXPECT_EQ(count, all ? 1 : 0) << "all " << all;
  }
  EXPECT_EQ(KH_FN(lib_, sm_skf_setAllCertSelected)(handle_, 1), 0);
  ASSERT_EQ(KH_FN(lib_, sm_skf_getCountOfCert)(handle_, &count), 0);
  auto info = List(KH_FN(lib_, sm_skf_getCertInfo)(handle_, 0, &list), list);
  ASSERT_TRUE(info) << TakeError();
  EXPECT_EQ((*info)[4], "keyless");
  EXPECT_EQ((*info)[5], "CN=Keyless");
  EXPECT_EQ((*info)[10], "AT_SIGNATURE");
  EXPECT_EQ(TakeError(), "");
}

// Whether the PIN program runs on a desktop of its own or on the user's, the
// PIN the user types reaches the token, and a wrong one is counted.
TEST_F(SkfToken, PinProgramServesOnEitherDesktop) {
  SelectAndLogIn();
  const int full = RemainingRetries();
  for (VARIANT_BOOL useDesktop : {VARIANT_BOOL{0}, VARIANT_BOOL{-1}}) {
    EXPECT_EQ(KH_FN(lib_, sm_skf_setUseDeskTop)(handle_, useDesktop), 0);
    VARIANT_BOOL ok = 7;
    PinentryAnswers("pin", "99999999");
    EXPECT_EQ(KH_FN(lib_, sm_skf_VerifyPinOfCtrl)(handle_, &ok), 0) << useDesktop;
    EXPECT_EQ(ok, VARIANT_FALSE);
    EXPECT_EQ(TakeError().rfind("VerifyPinOfCtrl|3:VerifyPIN, ", 0), 0u);
    EXPECT_EQ(RemainingRetries(), full - 1) << useDesktop;
    PinentryAnswers("pin", kUserPin);
    EXPECT_EQ(KH_FN(lib_, sm_skf_VerifyPinOfCtrl)(handle_, &ok), 0) << useDesktop;
    EXPECT_EQ(ok, VARIANT_TRUE) << TakeError();
    EXPECT_EQ(RemainingRetries(), full) << useDesktop;
  }
}

}  // namespace
}  // namespace keyhold_test
