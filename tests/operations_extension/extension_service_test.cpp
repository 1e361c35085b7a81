// Route table 6 through the running sealhost, as a page drives it: an
// extension library loaded from the install folder (HKLM
// SOFTWARE\CorvaneKWPNSignQDX "Path"), its functions called in every calling
// form, RunTXT commands, and the refusals that keep a page inside that folder
// and inside the library.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "page_request.h"
#include "platform/registry.h"
#include "sealhost_fixture.h"
#include "test_support.h"

namespace {

using testsupport::FormParams;

class ExtensionService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new testsupport::ScopedHome;
    folders_ = new testsupport::TempDir;
    const std::string library = testsupport::TestBinDir() + "/extension_test_library.so";
    const std::string installFolder = *folders_ / "install";
    const std::string outsideFolder = *folders_ / "outside";
    testsupport::RunCommand("mkdir -p " + testsupport::ShellQuote(installFolder) + " " +
                            testsupport::ShellQuote(outsideFolder));
    testsupport::RunCommand("cp " + testsupport::ShellQuote(library) + " " + testsupport::ShellQuote(installFolder) +
                            " && cp " + testsupport::ShellQuote(library) + " " +
                            testsupport::ShellQuote(outsideFolder));
    symlink((outsideFolder + "/extension_test_library.so").c_str(), (installFolder + "/planted.so").c_str());
    platform::Registry::SetString(platform::RegistryHive::LocalMachine, "SOFTWARE\\CorvaneKWPNSignQDX", "Path",
                                  installFolder);
    testsupport::SealhostProcess::Options options;
    options.registeredLibraries = {installFolder + "/extension_test_library.so"};
    service_ = new testsupport::SealhostProcess(options);
    started_ = service_->Start();
  }
  static void TearDownTestSuite() {
    delete service_;
    delete folders_;
    delete home_;
  }
  void SetUp() override { ASSERT_TRUE(started_) << service_->Error(); }

  std::string Ask(const std::string& path, const FormParams& params) {
    std::string curlOutput;
    std::string body = testsupport::AskService(*service_, path, params, true, scratch_.path(), &curlOutput);
    EXPECT_EQ(curlOutput, "") << path;
    return body;
  }
  static std::string Code(const std::string& code) { return R"([{"errorCode":")" + code + R"("}])"; }
  static std::string WithData(const std::string& data, const std::string& code) {
    return R"([{"Data":")" + data + R"(","errorCode":")" + code + R"("}])";
  }
  static std::string Outside() { return *folders_ / "outside/extension_test_library.so"; }

  static testsupport::ScopedHome* home_;
  static testsupport::TempDir* folders_;
  static testsupport::SealhostProcess* service_;
  static bool started_;
  testsupport::TempDir scratch_;
};

testsupport::ScopedHome* ExtensionService::home_ = nullptr;
testsupport::TempDir* ExtensionService::folders_ = nullptr;
testsupport::SealhostProcess* ExtensionService::service_ = nullptr;
bool ExtensionService::started_ = false;

TEST_F(ExtensionService, CallingFormsOverALibraryFromTheInstallFolder) {
  struct Step {
    std::string path;
    FormParams params;
    std::string answer;
  };
  const std::string chinese = "\xe7\xad\xbe\xe5\x90\x8d";  // two characters, six bytes in UTF-8
  const Step steps[] = {
      {"/PelStdCallDLLFuncParameterZero", {{"dllFuncName", "ReturnFive"}}, Code("-20001")},
      {"/PelFreeExtendDLL", {}, Code("0")},
      {"/PelLoadExtendDLL", {{"dllPathName", "extension_test_library.so"}}, Code("0")},
      {"/PelLoadExtendDLL", {{"dllPathName", ""}}, Code("-20001")},
      {"/PelStdCallDLLFuncParameterZero", {{"dllFuncName", "ReturnFive"}}, Code("5")},
      {"/PelCallDLLFuncParameterZero", {{"dllFuncName", "CountCalls"}}, Code("1")},
      {"/PelCallDLLFuncParameterZero", {{"dllFuncName", "CountCalls"}}, Code("2")},
      {"/PelCallDLLFuncParameterZero", {{"dllFuncName", "NoSuchFunction"}}, Code("-20216")},
      {"/PelCallDLLFuncParameterZero", {{"dllFuncName", "getpid"}}, Code("-20216")},
      {"/PelCallDLLFuncParameterZero", {{"dllFuncName", ""}}, Code("-20001")},
      {"/PelStdCallDLLFuncTwoParameter",
       {{"dllFuncName", "TwoTexts"}, {"strParameter1", "ab"}, {"strParameter2", chinese}},
       Code("6002")},
      {"/PelCallDLLFuncTwoParameter", {{"dllFuncName", "TwoTexts"}, {"strParameter1", "abc"}, {"strParameter2", "d"}},
       Code("1003")},
      {"/PelCallDLLFuncTwoParameter", {{"dllFuncName", "TwoTexts"}, {"strParameter1", "abc"}}, Code("-20001")},
      {"/PelStdCallDLLFuncParameterOutCPtrOne", {{"dllFuncName", "WriteSize"}, {"OutCharLen", "16"}},
       WithData("size=16", "16")},
      {"/PelCallDLLFuncParameterOutCPtrOne", {{"dllFuncName", "FillAll"}, {"OutCharLen", "5"}}, WithData("xxxxx", "0")},
      {"/PelCallDLLFuncParameterOutCPtrOne", {{"dllFuncName", "WriteSize"}, {"OutCharLen", "0"}}, WithData("", "-20001")},
      {"/PelCallDLLFuncParameterOutCPtrOne", {{"dllFuncName", "WriteSize"}, {"OutCharLen", "-3"}},
       WithData("", "-20001")},
      {"/PelCallDLLFuncParameterOutCPtrOne", {{"dllFuncName", "WriteSize"}, {"OutCharLen", "abc"}},
       WithData("", "-20001")},
      {"/PelCallDLLFuncParameterOutCPtrOne", {{"dllFuncName", "WriteSize"}, {"OutCharLen", "99999999999"}},
       WithData("", "-20000")},
      {"/PelStdCallDLLFuncTwoParameterOutCPtrOne", {{"dllFuncName", "EchoTwoPhase"}, {"strParameter1", "hello"}},
       WithData("hello", "0")},
      {"/PelCallDLLFuncTwoParameterOutCPtrOne", {{"dllFuncName", "HugeTwoPhase"}, {"strParameter1", "x"}},
       WithData("", "-20000")},
      {"/PelCallDLLFuncFourParameterOutCPtrOne",
       {{"dllFuncName", "JoinThree"}, {"strParameter1", "a"}, {"strParameter2", "b"}, {"strParameter3", "c"}},
       WithData("a|b|c", "0")},
      {"/PelStdCallDLLFuncFourParameterOutCPtrOne",
       {{"dllFuncName", "JoinThree"}, {"strParameter1", "a"}, {"strParameter2", "b"}},
       WithData("", "-20001")},
      {"/PelCallDLLFuncParameterZero", {{"dllFuncName", "Crash"}}, Code("-30005")},
      {"/PelCallDLLFuncParameterZero", {{"dllFuncName", "CountCalls"}}, Code("3")},
      {"/PelFreeExtendDLL", {}, Code("0")},
      {"/PelCallDLLFuncParameterZero", {{"dllFuncName", "ReturnFive"}}, Code("-20001")},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(Ask(step.path, step.params), step.answer) << step.path << " " << testsupport::FormBody(step.params);
  }
}

// An exception the called function lets escape is a failure, never "0":
// std::bad_alloc answers -20000, any other the service's -20999; "Data" is
// empty, and the service goes on serving the same library.
TEST_F(ExtensionService, AnExceptionOutOfTheCalledFunctionAnswersAFailure) {
  struct Step {
    std::string path;
    FormParams params;
    std::string answer;
  };
  const Step steps[] = {
      {"/PelLoadExtendDLL", {{"dllPathName", "extension_test_library.so"}}, Code("0")},
      {"/PelCallDLLFuncParameterZero", {{"dllFuncName", "ThrowRuntimeError"}}, Code("-20999")},
      {"/PelStdCallDLLFuncParameterZero", {{"dllFuncName", "ThrowRuntimeError"}}, Code("-20999")},
      {"/PelCallDLLFuncParameterOutCPtrOne", {{"dllFuncName", "ThrowBadAlloc"}, {"OutCharLen", "8"}},
       WithData("", "-20000")},
      {"/PelStdCallDLLFuncParameterZero", {{"dllFuncName", "ReturnFive"}}, Code("5")},
      {"/PelFreeExtendDLL", {}, Code("0")},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(Ask(step.path, step.params), step.answer) << step.path << " " << testsupport::FormBody(step.params);
  }
}

TEST_F(ExtensionService, APageLoadsOnlyFromTheInstallFolder) {
  const std::string refused[] = {
      Outside(),
      "../outside/extension_test_library.so",
      "planted.so",  // a link inside the folder pointing out of it
      "libc.so.6",
      "/lib/x86_64-linux-gnu/libc.so.6",
      "/dev/zero",
      "nonexistent.so",
  };
  for (const std::string& name : refused) {
    EXPECT_EQ(Ask("/PelLoadExtendDLL", {{"dllPathName", name}}), Code("-20215")) << name;
    EXPECT_EQ(Ask("/PelCallDLLFuncParameterZero", {{"dllFuncName", "ReturnFive"}}), Code("-20001"))
        << "nothing stays loaded after " << name;
  }
  EXPECT_EQ(Ask("/PelLoadExtendDLL", {{"dllPathName", *folders_ / "install/extension_test_library.so"}}), Code("0"));
  EXPECT_EQ(Ask("/PelCallDLLFuncParameterZero", {{"dllFuncName", "ReturnFive"}}), Code("5"));
  EXPECT_EQ(Ask("/PelFreeExtendDLL", {}), Code("0"));
}

TEST_F(ExtensionService, CallCommandsThroughRunTxt) {
  auto command = [](const std::string& library, const std::string& function) {
    return R"({"DllPath":")" + library + R"(","function":")" + function +
           R"(","retName":"ret","retType":"TYP_INT","param":[{"id":"1","inout":"in","type":"TYP_STR","value":"hello","name":"s"}]})";
  };
  auto data = [&](const std::string& answer) {
    const std::string key = R"("Data":")";
    const std::size_t begin = answer.find(key);
    if (begin == std::string::npos) return std::string("(no Data)");
    const std::size_t end = answer.find('"', begin + key.size());
    return testsupport::PercentDecode(testsupport::PercentDecode(answer.substr(begin + key.size(), end - begin - key.size())));
  };
  const std::string ok = Ask("/PelCallDLLFunction", {{"strText", command("extension_test_library.so", "StringLength")}});
  EXPECT_NE(ok.find(R"("errorCode":"0")"), std::string::npos) << ok;
  EXPECT_EQ(data(ok), R"({"errorCode":"0","ret":"5"})");

  for (const std::string& library : {Outside(), std::string("libc.so.6"), std::string("planted.so")}) {
    const std::string answer = Ask("/PelCallDLLFunction", {{"strText", command(library, "StringLength")}});
    EXPECT_EQ(data(answer), R"({"errorCode":"-30003"})") << library;
  }
  // Quotes, backslashes and control bytes in a returned text and in a key
  // arrive escaped: a JSON parser reads back exactly the texts.
  const std::string quoting =
      R"({"DllPath":"extension_test_library.so","function":"Describe","retName":"r\"et","retType":"TYP_INT","param":[)"
      R"({"id":"1","inout":"in","type":"TYP_STR","value":"say \"hi\" \\ C:\\dir\tend","name":"t"},)"
      R"({"id":"2","inout":"in","type":"TYP_INT","value":"9","name":"n"},)"
      R"({"id":"3","inout":"out","type":"TYP_OUT_STR","value":"64","name":"d\"\\"}]})";
  const std::string quoted = data(Ask("/PelCallDLLFunction", {{"strText", quoting}}));
  const testsupport::CommandResult parsed = testsupport::RunCommand(
      "python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin), sort_keys=True, ensure_ascii=True))'",
      quoted, true);
  EXPECT_EQ(parsed.exitCode, 0) << quoted << "\n" << parsed.output;
  EXPECT_EQ(parsed.output, R"({"d\"\\": "9:say \"hi\" \\ C:\\dir\tend", "errorCode": "0", "r\"et": "9"})" "\n")
      << quoted;

  EXPECT_EQ(data(Ask("/PelCallDLLFunction", {{"strText", command("extension_test_library.so", "strlen")}})),
            R"({"errorCode":"-30004"})");
  EXPECT_EQ(data(Ask("/PelCallDLLFunction", {{"strText", command("extension_test_library.so", "Crash")}})),
            R"({"errorCode":"-30005"})");
  EXPECT_EQ(Ask("/PelCallDLLFunction", {{"strText", "not json"}}), WithData("", "-30006"));
  EXPECT_EQ(Ask("/PelCallDLLFunction", {{"strText", ""}}), WithData("", "-20001"));
  EXPECT_EQ(Ask("/PelCallDLLFunction", {{"strText", R"({"DllPath":"","function":"f","retType":"TYP_INT"})"}}),
            WithData("", "-30008"));
}

}  // namespace
