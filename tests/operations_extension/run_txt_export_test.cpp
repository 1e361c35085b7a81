// RunTXT and Version as another program calls them: libsealhost.so loaded
// with dlopen, the exports called through the 32-bit interface, the call
// commands run against our test library and against real libc functions.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry.h"
#include "test_support.h"

namespace {

using RunTxtFn = int (*)(const char*, int, char*, int*);
using VersionFn = int (*)(char*, int*);

class RunTxtExport : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen((testsupport::BinDir() + "/libsealhost.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    runTxt_ = reinterpret_cast<RunTxtFn>(dlsym(handle_, "RunTXT"));
    version_ = reinterpret_cast<VersionFn>(dlsym(handle_, "Version"));
    ASSERT_NE(runTxt_, nullptr);
    ASSERT_NE(version_, nullptr);
  }
  // The library stays loaded: what its start-up made lives as long as it.

  struct Run {
    int code;
    std::string text;
  };
  Run RunCommandText(const std::string& json) {
    std::vector<char> out(300000, '\x7f');
    int outLen = static_cast<int>(out.size());
    const int code = runTxt_(json.data(), static_cast<int>(json.size()), out.data(), &outLen);
    if (code != 0) {
      EXPECT_EQ(outLen, static_cast<int>(out.size())) << "a refused command leaves *outLen alone";
      return {code, ""};
    }
    return {code, std::string(out.data(), static_cast<std::size_t>(outLen))};
  }

  static std::string Library() { return testsupport::TestBinDir() + "/extension_test_library.so"; }
  static std::string Command(const std::string& function, const std::string& params,
                             const std::string& library = Library(), const std::string& retType = "TYP_INT") {
    return R"({"DllPath":")" + library + R"(","function":")" + function + R"(","retName":"ret","retType":")" +
           retType + R"(","retValue":"","param":[)" + params + "]}";
  }
  static std::string In(const std::string& type, const std::string& value, const std::string& name = "p") {
    return R"({"id":"1","inout":"in","type":")" + type + R"(","value":")" + value + R"(","name":")" + name + R"("})";
  }
  static std::string Out(const std::string& type, const std::string& value, const std::string& name = "p") {
    return R"({"id":"1","inout":"out","type":")" + type + R"(","value":")" + value + R"(","name":")" + name + R"("})";
  }

  void* handle_ = nullptr;
  RunTxtFn runTxt_ = nullptr;
  VersionFn version_ = nullptr;
};

TEST_F(RunTxtExport, CommandsAndTheirResultTexts) {
  auto ints = [](int count) {
    std::string params;
    for (int i = 1; i <= count; ++i) params += (i > 1 ? "," : "") + In("TYP_INT", std::to_string(i), "n" + std::to_string(i));
    return params;
  };
  struct Case {
    std::string name, command;
    int code;
    std::string text;
  };
  const Case cases[] = {
      {"no parameters", Command("ReturnFive", ""), 0, R"({"errorCode":"0","ret":"5"})"},
      {"TYP_CHECK as return type", Command("ReturnFive", "", Library(), "TYP_CHECK"), 0,
       R"({"errorCode":"0","ret":"5"})"},
      {"text argument", Command("StringLength", In("TYP_STR", "hello")), 0, R"({"errorCode":"0","ret":"5"})"},
      {"empty text passes a null pointer", Command("StringLength", In("TYP_STR", "")), 0,
       R"({"errorCode":"0","ret":"-1"})"},
      {"thirty words", Command("SumThirty", ints(30)), 0, R"({"errorCode":"0","ret":"465"})"},
      {"thirty-one words are not passed", Command("SumThirty", ints(31)), 0, R"({"errorCode":"0","ret":"-1"})"},
      {"out text cut at its declared number", Command("WriteLetters", Out("TYP_OUT_STR", "5", "s")), 0,
       R"({"errorCode":"0","ret":"8","s":"abcde"})"},
      {"out text up to its NUL", Command("WriteLetters", Out("TYP_OUT_STR", "100", "s")), 0,
       R"({"errorCode":"0","ret":"8","s":"abcdefgh"})"},
      {"out pointer", Command("SetFortyTwo", Out("TYP_OUT_POINTER", "0", "v")), 0,
       R"({"errorCode":"0","ret":"1","v":"42"})"},
      {"inout pointer holds the declared number", Command("Increment", Out("TYP_INOUT_POINTER", "7", "v")), 0,
       R"({"errorCode":"0","ret":"7","v":"8"})"},
      {"len pointer without value points at zero", Command("CellIsZero", In("TYP_LEN_POINTER", "")), 0,
       R"({"errorCode":"0","ret":"1"})"},
      {"base64 buffer arrives zeroed", Command("ZeroedBytes", In("TYP_B64", "QUJD")), 0,
       R"({"errorCode":"0","ret":"1"})"},
      {"entries of len, ref int and out int",
       Command("Describe", In("TYP_STR", "x") + "," + In("TYP_INT", "9") + "," + Out("TYP_OUT_STR", "64", "d") + "," +
                               In("TYP_LEN", "3", "len") + "," + In("TYP_REF_INT", "4", "ref") + "," +
                               Out("TYP_OUT_INT", "-12", "oi")),
       0, R"({"errorCode":"0","ret":"9","d":"9:x","len":"0","ref":"0","oi":"-12"})"},
      {"quotes, backslashes and control bytes escaped in keys and values",
       Command("Describe", In("TYP_STR", R"(a\"b\\c\td)") + "," + In("TYP_INT", "9") + "," +
                               Out("TYP_OUT_STR", "64", R"(k\"\\ey)")),
       0, R"({"errorCode":"0","ret":"9","k\"\\ey":"9:a\"b\\c\td"})"},
      {"library that cannot be loaded", Command("ReturnFive", "", "/nonexistent/lib.so"), 0,
       R"({"errorCode":"-30003"})"},
      {"function not exported", Command("NoSuchFunction", ""), 0, R"({"errorCode":"-30004"})"},
      {"a dependency's symbol is not the library's", Command("getpid", ""), 0, R"({"errorCode":"-30004"})"},
      {"reference pointer refused", Command("ReturnFive", In("TYP_REF_POINTER", "1")), 0, R"({"errorCode":"-20084"})"},
      {"out text of zero declared", Command("ReturnFive", Out("TYP_OUT_STR", "0")), 0, R"({"errorCode":"-20084"})"},
      {"empty base64", Command("ReturnFive", In("TYP_B64", "")), 0, R"({"errorCode":"-20084"})"},
      {"fault inside the function", Command("Crash", ""), 0, R"({"errorCode":"-30005"})"},
      {"unknown return type", Command("ReturnFive", "", Library(), "TYP_NONE"), -30001, ""},
      {"in with an output type", Command("ReturnFive", In("TYP_OUT_INT", "1")), -30001, ""},
      {"out with an input type", Command("ReturnFive", Out("TYP_INT", "1")), -30001, ""},
      {"number where text is read",
       R"({"DllPath":"x.so","function":"f","retType":"TYP_INT","retValue":5})", -30002, ""},
      {"number id", Command("ReturnFive", R"({"id":1,"inout":"in","type":"TYP_INT","value":"1","name":"n"})"), -30002,
       ""},
      {"true id is text", Command("ReturnFive", R"({"id":true,"inout":"in","type":"TYP_INT","value":"1","name":"n"})"),
       0, R"({"errorCode":"0","ret":"5"})"},
      {"param not an array", R"({"DllPath":"x.so","function":"f","retType":"TYP_INT","param":{}})", -30002, ""},
      {"parameter not an object", R"({"DllPath":"x.so","function":"f","retType":"TYP_INT","param":[1]})", -30002, ""},
      {"sixty-five parameters", Command("SumThirty", ints(65)), -30002, ""},
      {"name of 128 bytes", Command("ReturnFive", In("TYP_INT", "1", std::string(128, 'n'))), -30002, ""},
      {"name of 127 bytes", Command("ReturnFive", In("TYP_LEN", "1", std::string(127, 'n'))), 0,
       R"({"errorCode":"0","ret":"5",")" + std::string(127, 'n') + R"(":"0"})"},
      {"not JSON", "{\"DllPath\":", -30006, ""},
      {"top level not an object", "[1,2]", -30006, ""},
      {"comments allowed", "/* c */" + Command("ReturnFive", ""), 0, R"({"errorCode":"0","ret":"5"})"},
      {"empty DllPath", Command("ReturnFive", "", ""), -30008, ""},
  };
  for (const Case& c : cases) {
    const Run run = RunCommandText(c.command);
    EXPECT_EQ(run.code, c.code) << c.name;
    EXPECT_EQ(run.text, c.text) << c.name;
  }
}

TEST_F(RunTxtExport, RealLibcFunctions) {
  EXPECT_EQ(RunCommandText(Command("strlen", In("TYP_STR", "hello"), "libc.so.6")).text,
            R"({"errorCode":"0","ret":"5"})");
  EXPECT_EQ(RunCommandText(Command("atoi", In("TYP_STR", "-123"), "libc.so.6")).text,
            R"({"errorCode":"0","ret":"-123"})");
  EXPECT_EQ(RunCommandText(Command("snprintf",
                                   Out("TYP_OUT_STR", "64", "text") + "," + In("TYP_INT", "64") + "," +
                                       In("TYP_STR", "n=%d") + "," + In("TYP_INT", "42"),
                                   "libc.so.6"))
                .text,
            R"({"errorCode":"0","ret":"4","text":"n=42"})");
}

TEST_F(RunTxtExport, SizeQueriesAndTheTextEndingAtNul) {
  const std::string command = Command("ReturnFive", "");
  const std::string expected = R"({"errorCode":"0","ret":"5"})";
  char small[4] = {'q', 'q', 'q', 'q'};
  int room = 4;
  EXPECT_EQ(runTxt_(command.data(), static_cast<int>(command.size()), small, &room), 0);
  EXPECT_EQ(room, static_cast<int>(expected.size()));
  EXPECT_EQ(std::string(small, 4), "qqqq");

  int untouched = 7;
  EXPECT_EQ(runTxt_(command.data(), static_cast<int>(command.size()), nullptr, &untouched), 0);
  EXPECT_EQ(untouched, 7);

  // The command ends at a NUL byte inside the given length.
  std::string withNul = command + std::string("\0garbage", 8);
  std::vector<char> out(256);
  int outLen = static_cast<int>(out.size());
  EXPECT_EQ(runTxt_(withNul.data(), static_cast<int>(withNul.size()), out.data(), &outLen), 0);
  EXPECT_EQ(std::string(out.data(), static_cast<std::size_t>(outLen)), expected);

  EXPECT_EQ(runTxt_(nullptr, 10, out.data(), &outLen), -30006);
  EXPECT_EQ(runTxt_(command.data(), -1, out.data(), &outLen), -30006);
}

TEST_F(RunTxtExport, BareNamesComeFromTheInstallFolder) {
  testsupport::ScopedHome home;
  const std::string bare = Command("ReturnFive", "", "extension_test_library.so");
  // No folder: the loader's search order, which does not hold our library.
  EXPECT_EQ(RunCommandText(bare).text, R"({"errorCode":"-30003"})");

  using platform::Registry;
  using platform::RegistryHive;
  ASSERT_TRUE(Registry::SetString(RegistryHive::LocalMachine, "SOFTWARE\\WOW6432Node\\CorvaneKWPNSignQDX", "Path",
                                  testsupport::TestBinDir()));
  EXPECT_EQ(RunCommandText(bare).text, R"({"errorCode":"0","ret":"5"})");
  ASSERT_TRUE(Registry::SetString(RegistryHive::LocalMachine, "SOFTWARE\\CorvaneKWPNSignQDX", "Path", "/nonexistent"));
  EXPECT_EQ(RunCommandText(bare).text, R"({"errorCode":"-30003"})") << "the first key wins";
  // A path with a folder never consults the registry.
  EXPECT_EQ(RunCommandText(Command("ReturnFive", "")).text, R"({"errorCode":"0","ret":"5"})");
}

TEST_F(RunTxtExport, FaultsAreCaughtAndTheProcessGoesOn) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(RunCommandText(Command("Crash", "")).text, R"({"errorCode":"-30005"})");
    EXPECT_EQ(RunCommandText(Command("ReturnFive", "")).text, R"({"errorCode":"0","ret":"5"})");
  }
}

TEST_F(RunTxtExport, VersionBanner) {
  const std::string banner = "corvane Zelkit 1.0.2.1";
  char buffer[64] = {};
  int length = 0;
  EXPECT_EQ(version_(buffer, &length), 0);
  EXPECT_EQ(length, static_cast<int>(banner.size()));
  EXPECT_EQ(buffer[0], '\0') << "a size query writes nothing";
  length = -5;
  EXPECT_EQ(version_(buffer, &length), 0);
  EXPECT_EQ(length, static_cast<int>(banner.size()));
  length = static_cast<int>(banner.size());
  buffer[banner.size()] = '#';
  EXPECT_EQ(version_(buffer, &length), 0);
  EXPECT_EQ(std::string(buffer, banner.size() + 1), banner + "#") << "no terminator is written";
}

}  // namespace
