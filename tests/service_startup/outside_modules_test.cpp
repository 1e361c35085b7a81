#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/module.h"
#include "service/log_file.h"
#include "service/outside_modules.h"
#include "test_support.h"

using namespace testsupport;

// One process loads the modules once, so each variant runs in a child
// process (gtest death-test style would be heavier): the test forks.
namespace {

struct Outcome {
  std::string machineInfo;
  bool dorvLoaded;
  std::string log;
};

Outcome LoadFrom(const std::string& variant, bool withDorv) {
  TempDir folder;
  if (!variant.empty()) {
    const bool fixture = variant.rfind("variants/", 0) == 0;
    std::filesystem::copy_file((fixture ? TestBinDir() : BinDir()) + "/" + variant + "/hwsnap.so",
                               folder / "hwsnap.so");
  }
  if (withDorv) std::filesystem::copy_file(BinDir() + "/dorv.so", folder / "dorv.so");
  std::string result = folder / "result";
  pid_t child = fork();
  if (child == 0) {
    GetLogFile()->SetPath((folder / "log").c_str());
    LoadOutsideModules(folder.path() + "/");
    WriteFile(result, std::string(DorvModule() ? "1" : "0") + MachineInfoText());
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::string text = ReadFile(result);
  return Outcome{text.empty() ? "" : text.substr(1), !text.empty() && text[0] == '1', ReadFile(folder / "log0")};
}

}  // namespace

TEST(OutsideModules, StartUpPaths) {
  struct Case {
    const char* variant;   // "" = no hwsnap.so at all
    bool withDorv;
    bool expectInfo;
    const char* expectLogged;
  } cases[] = {
      {".", true, true, nullptr},
      {"", true, false, "hwsnap.dll load fail"},
      {".", false, true, "dorv.dll load fail"},
      {"variants/hwsnap-noinit", true, false, nullptr},
      {"variants/hwsnap-nosnap", true, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    Outcome outcome = LoadFrom(c.variant, c.withDorv);
    EXPECT_EQ(outcome.dorvLoaded, c.withDorv);
    if (c.expectInfo) {
      EXPECT_EQ(outcome.machineInfo.rfind("HOST:", 0), 0u) << outcome.machineInfo;
      EXPECT_NE(outcome.machineInfo.find("READY:1"), std::string::npos);  // Init ran first
    } else {
      EXPECT_EQ(outcome.machineInfo, "");
    }
    if (c.expectLogged) {
      EXPECT_NE(outcome.log.find(c.expectLogged), std::string::npos) << outcome.log;
    } else {
      EXPECT_EQ(outcome.log.find("load fail"), std::string::npos) << outcome.log;
    }
  }
}

TEST(OutsideModules, MachineInfoIsBoundedWhenTheModuleFillsTheBuffer) {
  Outcome outcome = LoadFrom("variants/hwsnap-fill", true);
  EXPECT_EQ(outcome.machineInfo, std::string(kMachineInfoSize, 'M'));
}
