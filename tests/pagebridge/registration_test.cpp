// Registration into the registry stand-in, compared key by key with the
// control's registration scripts: what DllRegisterServer writes under
// HKEY_CLASSES_ROOT, that a second registration replaces the whole keys,
// what DllUnregisterServer leaves, and the per-user form of DllInstall.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "com_host.h"
#include "platform/registry.h"
#include "test_support.h"

namespace {

using pagebridgetest::PagebridgeModule;
using platform::Registry;
using platform::RegistryHive;

constexpr char kClsid[] = "CLSID\\{44F2E5D3-0ECA-4F8B-803F-56C9BB17AFA5}";
constexpr char kAppId[] = "{508E0F9B-59FE-45DC-8C52-BEAE4E22DE26}";

using Values = std::map<std::string, std::string>;

// Every key the scripts write, with all of its values ("" the default value).
std::map<std::string, Values> ExpectedKeys() {
  const std::string module = PagebridgeModule::Path();
  const std::string c = kClsid;
  return {
      {"AppID\\{508E0F9B-59FE-45DC-8C52-BEAE4E22DE26}", {{"", "pagebridge"}}},
      {"AppID\\pagebridge.DLL", {{"AppID", kAppId}}},
      {"pagebridge.KWPNComPortMain.1", {{"", "KWPNComPortMain Class"}}},
      {"pagebridge.KWPNComPortMain.1\\CLSID", {{"", "{44F2E5D3-0ECA-4F8B-803F-56C9BB17AFA5}"}}},
      {"pagebridge.KWPNComPortMain", {{"", "KWPNComPortMain Class"}}},
      {"pagebridge.KWPNComPortMain\\CLSID", {{"", "{44F2E5D3-0ECA-4F8B-803F-56C9BB17AFA5}"}}},
      {"pagebridge.KWPNComPortMain\\CurVer", {{"", "pagebridge.KWPNComPortMain.1"}}},
      {c, {{"", "KWPNComPortMain Class"}, {"AppID", kAppId}}},
      {c + "\\ProgID", {{"", "pagebridge.KWPNComPortMain.1"}}},
      {c + "\\VersionIndependentProgID", {{"", "pagebridge.KWPNComPortMain"}}},
      {c + "\\Programmable", {}},
      {c + "\\InprocServer32", {{"", module}, {"ThreadingModel", "Apartment"}}},
      {c + "\\Control", {}},
      {c + "\\ToolboxBitmap32", {{"", module + ", 102"}}},
      {c + "\\MiscStatus", {{"", "0"}}},
      {c + "\\MiscStatus\\1", {{"", "131473"}}},
      {c + "\\TypeLib", {{"", "{E95887C6-AEFE-4D7D-8A08-6DF32F72882F}"}}},
      {c + "\\Version", {{"", "1.0"}}},
  };
}

// All keys below `root` of a hive with their values, as the stand-in holds them.
std::map<std::string, Values> KeysBelow(RegistryHive hive, const std::string& root) {
  std::map<std::string, Values> keys;
  std::vector<std::string> pending = {""};
  while (!pending.empty()) {
    std::string relative = pending.back();
    pending.pop_back();
    std::string path = relative.empty() ? root : root + "\\" + relative;
    Values values;
    for (const std::string& name : Registry::ValueNames(hive, path)) {
      values[name] = Registry::GetString(hive, path, name).value_or("<not a string>");
    }
    std::vector<std::string> children = Registry::SubKeys(hive, path);
    if (!relative.empty() && (!values.empty() || children.empty())) keys[relative] = values;
    for (const std::string& child : children) pending.push_back(relative.empty() ? child : relative + "\\" + child);
  }
  return keys;
}

void ExpectRegisteredUnder(RegistryHive hive, const std::string& root) {
  auto keys = KeysBelow(hive, root);
  auto expected = ExpectedKeys();
  for (const auto& [path, values] : expected) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(Registry::KeyExists(hive, root + "\\" + path));
    EXPECT_EQ(keys.count(path) ? keys[path] : Values{}, values);
  }
  for (const auto& [path, values] : keys) EXPECT_TRUE(expected.count(path)) << "unexpected key " << path;
}

TEST(ControlRegistration, WritesTheScriptsAndRemovesAllButTheSharedParents) {
  testsupport::ScopedHome home;
  const PagebridgeModule& module = PagebridgeModule::Get();
  ASSERT_EQ(module.registerServer(), S_OK);
  ExpectRegisteredUnder(RegistryHive::LocalMachine, "Software\\Classes");
  // HKEY_CLASSES_ROOT reads it back; nothing went to the user's classes.
  EXPECT_EQ(Registry::GetString(RegistryHive::ClassesRoot, "pagebridge.KWPNComPortMain\\CurVer", ""),
            "pagebridge.KWPNComPortMain.1");
  EXPECT_FALSE(Registry::KeyExists(RegistryHive::CurrentUser, "Software\\Classes"));

  // Keys registered "whole" lose whatever was added to them; other classes stay.
  const std::string classes = std::string("Software\\Classes\\") + kClsid;
  ASSERT_TRUE(Registry::SetString(RegistryHive::LocalMachine, classes + "\\Control", "Stale", "1"));
  ASSERT_TRUE(Registry::SetString(RegistryHive::LocalMachine, classes + "\\Implemented Categories", "", "x"));
  ASSERT_TRUE(Registry::SetString(RegistryHive::LocalMachine, "Software\\Classes\\CLSID\\{Other}", "", "other"));
  ASSERT_TRUE(Registry::SetString(RegistryHive::LocalMachine, "Software\\Classes\\AppID\\{Other}", "", "other"));
  ASSERT_EQ(module.registerServer(), S_OK);
  auto keys = KeysBelow(RegistryHive::LocalMachine, "Software\\Classes");
  EXPECT_EQ(keys.count(std::string(kClsid) + "\\Implemented Categories"), 0u);
  EXPECT_EQ(keys[std::string(kClsid) + "\\Control"], Values{});

  ASSERT_EQ(module.unregisterServer(), S_OK);
  keys = KeysBelow(RegistryHive::LocalMachine, "Software\\Classes");
  std::map<std::string, Values> left = {{"AppID\\{Other}", {{"", "other"}}}, {"CLSID\\{Other}", {{"", "other"}}}};
  EXPECT_EQ(keys, left);
  // Unregistering again finds nothing to remove and still succeeds.
  EXPECT_EQ(module.unregisterServer(), S_OK);
  ASSERT_EQ(module.registerServer(), S_OK);
  ASSERT_EQ(module.unregisterServer(), S_OK);
  EXPECT_TRUE(Registry::KeyExists(RegistryHive::LocalMachine, "Software\\Classes\\AppID"));
  EXPECT_TRUE(Registry::KeyExists(RegistryHive::LocalMachine, "Software\\Classes\\CLSID"));
}

TEST(ControlRegistration, InstallChoosesPerUserOnlyForTheWordUser) {
  struct Case {
    const char* what;
    const char16_t* commandLine;
    bool perUser;
  } cases[] = {
      {"USER", u"USER", true},    {"user", u"user", true},  {"users", u"users", false},
      {"empty", u"", false},      {"null", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ScopedHome home;
    // The per-user switch lasts for the process, so each case runs in a child.
    EXPECT_EXIT(
        {
          const PagebridgeModule& module = PagebridgeModule::Get();
          std::_Exit(module.install(TRUE, c.commandLine) == S_OK ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    if (c.perUser) {
      ExpectRegisteredUnder(RegistryHive::CurrentUser, "Software\\Classes");
      EXPECT_FALSE(Registry::KeyExists(RegistryHive::LocalMachine, "Software\\Classes"));
    } else {
      ExpectRegisteredUnder(RegistryHive::LocalMachine, "Software\\Classes");
      EXPECT_FALSE(Registry::KeyExists(RegistryHive::CurrentUser, "Software\\Classes"));
    }
    // Uninstalling with the same command line removes it again.
    EXPECT_EXIT(
        {
          const PagebridgeModule& module = PagebridgeModule::Get();
          std::_Exit(module.install(FALSE, c.commandLine) == S_OK ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(Registry::KeyExists(RegistryHive::ClassesRoot, kClsid));
    EXPECT_FALSE(Registry::KeyExists(RegistryHive::ClassesRoot, "pagebridge.KWPNComPortMain"));
  }
}

TEST(ControlRegistration, InstallReportsAHiveItCannotWrite) {
  testsupport::ScopedHome home;
  // A folder where the machine's registry file belongs: no write can land.
  std::string file = Registry::FilePath(RegistryHive::LocalMachine);
  ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
  const PagebridgeModule& module = PagebridgeModule::Get();
  EXPECT_EQ(module.install(TRUE, nullptr), E_ACCESSDENIED);
  EXPECT_EQ(module.registerServer(), E_ACCESSDENIED);
  EXPECT_FALSE(Registry::KeyExists(RegistryHive::ClassesRoot, kClsid));
}

}  // namespace
