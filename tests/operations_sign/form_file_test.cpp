// Form files through the running service. A form of values and local files
// sealed by "/PelFormFileSign" is opened by `openssl cms -verify` into a
// packet equal byte for byte to the one form_packet.py builds from the
// packet layout and the same files; packets built by that script and signed
// by `openssl cms -sign` open through "/PelFormFileVerify", the values in the
// answer and the files in the cache folder byte for byte. Names that would
// leave the cache folder, links planted in it, FIFOs and devices are refused
// without writing or reading outside what is allowed, and no request hangs;
// "/PelFormFileGetFile" moves a cached file out and never replaces one. A
// library planted through a form, or by another account in /tmp, is never
// loaded (its constructor would run at the load, before any refusal).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "sign_client.h"
#include "store_service_suite.h"

namespace {

using signtest::Answer;
using signtest::Code;
using signtest::FormRecord;
using signtest::Params;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

class FormFiles : public signtest::StoreServiceSuite<FormFiles> {
 public:
  // A page folder on /dev/shm (made by the test that uses it), where a move
  // out of the cache folder becomes a copy.
  static std::string SharedMemoryFolder() { return "/dev/shm/corvane-form-test-" + std::to_string(getpid()); }
  static std::vector<std::string> PageFolders() { return {testsupport::PageFilesBase(), SharedMemoryFolder()}; }

 protected:
  void SetUp() override {
    StoreServiceSuite::SetUp();
    if (HasFatalFailure()) return;
    KeepTheUsersList();
  }

  static std::string CacheDir() { return std::string(std::getenv("XDG_CONFIG_HOME")) + "/corvane/cache"; }
  std::string Chain() {
    WriteFile(scratch_ / "chain.pem", ReadFile(user_->File("root.pem")) + ReadFile(user_->File("sub.pem")));
    return scratch_ / "chain.pem";
  }
  // form_packet.py with its arguments (already quoted).
  std::string ScriptPacket(const std::string& args) {
    const auto result = RunCommand("python3 " + ShellQuote(testsupport::SourceDir() + "/tests/operations_sign/form_packet.py") + " " + args);
    EXPECT_EQ(result.exitCode, 0);
    return result.output;
  }
  // The attached package of the service's "/PelFormFileSign" answer, opened
  // by `openssl cms -verify` (the chain checked too): the signed content.
  std::string SealAndOpenWithOpenssl(const std::string& form) {
    const Answer answer = AskOne("/PelFormFileSign", {{"PortGrade", "2"}, {"PlainText", form}, {"CertIndex", "0"}, {"DigestArithmetic", "SHA256"}});
    if (Code(answer) != "0") {
      ADD_FAILURE() << "sealing answered " << Code(answer);
      return "";
    }
    WriteFile(scratch_ / "sealed.der", signtest::FromBase64(signtest::Standard(answer.at("signedData"))));
    const auto opened = RunCommand("openssl cms -verify -binary -inform DER -in " + ShellQuote(scratch_ / "sealed.der") + " -CAfile " +
                                       ShellQuote(Chain()) + " -purpose any -out " + ShellQuote(scratch_ / "opened") + " 2>&1");
    EXPECT_EQ(opened.exitCode, 0) << opened.output;
    return ReadFile(scratch_ / "opened");
  }
  // `openssl cms -sign -nodetach` of a packet, as "signedMsg" (URL-safe).
  std::string OpensslSigned(const std::string& packet) {
    WriteFile(scratch_ / "packet", packet);
    const auto signedPacket = RunCommand("openssl cms -sign -binary -nodetach -md sha256 -signer " + ShellQuote(user_->File("sign.pem")) +
                                             " -inkey " + ShellQuote(user_->File("sign.key")) + " -certfile " + ShellQuote(user_->File("sub.pem")) +
                                             " -in " + ShellQuote(scratch_ / "packet") + " -outform DER -out " + ShellQuote(scratch_ / "signed.der") + " 2>&1");
    EXPECT_EQ(signedPacket.exitCode, 0) << signedPacket.output;
    return signtest::UrlSafe(signtest::Base64Of(ReadFile(scratch_ / "signed.der")));
  }
  std::string OpenForm(const std::string& signedMsg) {
    return Ask("/PelFormFileVerify", {{"PortGrade", "2"}, {"signedMsg", signedMsg}});
  }

  testsupport::PageFilesDir files_;
};


TEST_F(FormFiles, SealedFormOpensWithOpensslIntoTheScriptsPacket) {
  std::string binary(70000, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7 + i / 251);
  WriteFile(files_ / "a.bin", binary);
  const std::string chinese = files_ / "\xe6\x96\x87\xe4\xbb\xb6.txt";  // "文件.txt"
  WriteFile(chinese, std::string("text with\0NUL", 13));
  const std::string value1 = std::string("first value \0 with NUL", 22);
  const std::string value2 = "\xe7\xad\xbe\xe5\x90\x8d=&%+";
  const std::string form = FormRecord(1, value1) + FormRecord(2, files_ / "a.bin") + FormRecord(3, "skipped record") + FormRecord(1, "") +
                           FormRecord(1, value2) + FormRecord(2, chinese) + FormRecord(2, files_ / "a.bin");
  const std::string expected =
      ScriptPacket("--item " + testsupport::ToHex(value1) + " --item " + testsupport::ToHex(value2) + " --file " + ShellQuote(files_ / "a.bin") +
                   " --file " + ShellQuote(chinese) + " --file " + ShellQuote(files_ / "a.bin"));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(SealAndOpenWithOpenssl(form), expected);
  // The published example: one value "hello".
  EXPECT_EQ(SealAndOpenWithOpenssl("01" + std::string(30, '0') + "5hello"), "0000001300000005hello00000000");
  // A length field with a blank and a sign reads as a number too.
  EXPECT_EQ(SealAndOpenWithOpenssl("1 " + std::string(29, ' ') + "+5hello"), "0000001300000005hello00000000");
}

TEST_F(FormFiles, ScriptPacketsSignedByOpensslOpenIntoTheAnswerAndTheCacheFolder) {
  std::string binary(300001, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 13 + i / 509);
  WriteFile(files_ / "report.bin", binary);
  WriteFile(files_ / "first.txt", "first content");
  WriteFile(files_ / "second.txt", "second content");
  // Something of an earlier form, and a folder, in the cache folder.
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(CacheDir() + "/kept") + " && echo old > " + ShellQuote(CacheDir() + "/stale.txt")).exitCode, 0);
  const std::string value = std::string("v\0after NUL", 11);
  const std::string packet = ScriptPacket("--item 616263 --item " + testsupport::ToHex(value) + " --item " +
                                          testsupport::ToHex("\xe7\xad\xbe \"q\" %") + " --file " + ShellQuote(files_ / "report.bin") +
                                          " --pair same.txt " + ShellQuote(files_ / "first.txt") + " --pair same.txt " +
                                          ShellQuote(files_ / "second.txt"));
  const std::string body = OpenForm(OpensslSigned(packet));
  const std::vector<Answer> answers = signtest::ParseAnswers(body);
  ASSERT_EQ(answers.size(), 1u) << body;
  const Answer& answer = answers[0];
  EXPECT_EQ(Code(answer), "0");
  // The members in their order, SigncertDN last.
  EXPECT_EQ(body.rfind("[{\"errorCode\":\"0\",\"FormTotal\":\"", 0), 0u) << body;
  EXPECT_LT(body.find("\"FormTotal\""), body.find("\"FileNameTotal\""));
  EXPECT_LT(body.find("\"FileNameTotal\""), body.find("\"SigncertDN\""));
  EXPECT_EQ(body.substr(body.size() - 3), "\"}]") << body;
  std::vector<std::string> values;
  for (const Answer& item : signtest::ParseAnswers(signtest::DecodeTwice(answer.at("FormTotal")))) {
    values.push_back(signtest::DecodeTwice(item.at("FormValue")));
  }
  EXPECT_EQ(values, (std::vector<std::string>{"abc", "v", "\xe7\xad\xbe \"q\" %"}));
  std::vector<std::string> names;
  for (const Answer& item : signtest::ParseAnswers(signtest::DecodeTwice(answer.at("FileNameTotal")))) {
    names.push_back(signtest::DecodeTwice(item.at("FileNameValue")));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"report.bin", "same.txt", "same.txt"}));
  EXPECT_EQ(signtest::DecodeTwice(answer.at("SigncertDN")).rfind("CN=Sign User", 0), 0u);
  // The files, byte for byte; the later of two with one name; the old file
  // gone, the folder kept; modes 0700 and 0600.
  EXPECT_EQ(ReadFile(CacheDir() + "/report.bin"), binary);
  EXPECT_EQ(ReadFile(CacheDir() + "/same.txt"), "second content");
  EXPECT_FALSE(Exists(CacheDir() + "/stale.txt"));
  EXPECT_TRUE(Exists(CacheDir() + "/kept"));
  struct stat info;
  ASSERT_EQ(stat(CacheDir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((CacheDir() + "/report.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Values only: no FileNameTotal, the cache folder left alone.
  const Answer valuesOnly = signtest::ParseAnswers(OpenForm(OpensslSigned(ScriptPacket("--item 6465")))).at(0);
  EXPECT_EQ(valuesOnly.count("FileNameTotal"), 0u);
  EXPECT_EQ(ReadFile(CacheDir() + "/same.txt"), "second content");
  // Content that is not a packet, and other base failures.
  EXPECT_EQ(OpenForm(OpensslSigned("ordinary text")), "[{\"errorCode\":\"-20006\"}]");
  EXPECT_EQ(Ask("/PelFormFileVerify", {{"PortGrade", "1"}, {"signedMsg", OpensslSigned(packet)}}), "[{\"errorCode\":\"-20084\"}]");
  const Answer broken = AskOne("/PelFormFileVerify", {{"PortGrade", "2"}, {"signedMsg", "AAAA"}});
  EXPECT_NE(Code(broken), "0");
  EXPECT_EQ(broken.size(), 1u);
}

// Names that would leave the cache folder, and links planted in it: nothing
// is written outside, the link's target is untouched, no request hangs.
TEST_F(FormFiles, TraversalNamesAndPlantedLinksWriteNothingOutside) {
  WriteFile(files_ / "content", "payload");
  const std::string outside = std::string(std::getenv("XDG_CONFIG_HOME")) + "/corvane";
  for (const std::string name : {"..", "../x", "a/b", "a\\b", "C:x", ".", "../../escaped"}) {
    const std::string body = OpenForm(OpensslSigned(ScriptPacket("--pair " + ShellQuote(name) + " " + ShellQuote(files_ / "content"))));
    EXPECT_EQ(Code(signtest::ParseAnswers(body).at(0)), "-20093") << name;
    EXPECT_EQ(body, "[{\"errorCode\":\"-20093\"}]") << name;
  }
  EXPECT_FALSE(Exists(outside + "/x"));
  EXPECT_FALSE(Exists(std::string(std::getenv("XDG_CONFIG_HOME")) + "/escaped"));
  EXPECT_FALSE(Exists(CacheDir() + "/a"));
  // Links planted in the cache folder: to a file outside, under the name a
  // form writes, and to a folder outside.
  WriteFile(files_ / "victim", "keep me");
  ASSERT_EQ(symlink((files_ / "victim").c_str(), (CacheDir() + "/evil.txt").c_str()), 0);
  ASSERT_EQ(symlink(files_.path().c_str(), (CacheDir() + "/dirlink").c_str()), 0);
  const bool hardLinked = link((files_ / "victim").c_str(), (CacheDir() + "/hard.txt").c_str()) == 0;
  const std::string body = OpenForm(OpensslSigned(ScriptPacket("--pair evil.txt " + ShellQuote(files_ / "content") +
                                                               " --pair hard.txt " + ShellQuote(files_ / "content"))));
  EXPECT_EQ(Code(signtest::ParseAnswers(body).at(0)), "0") << body;
  EXPECT_EQ(ReadFile(files_ / "victim"), "keep me") << hardLinked;
  EXPECT_EQ(ReadFile(CacheDir() + "/hard.txt"), "payload");
  EXPECT_EQ(ReadFile(CacheDir() + "/evil.txt"), "payload");
  struct stat info;
  ASSERT_EQ(lstat((CacheDir() + "/evil.txt").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_FALSE(Exists(CacheDir() + "/dirlink"));
  EXPECT_TRUE(Exists(files_ / "content"));
  // A FIFO planted under a name the form writes is not opened.
  ASSERT_EQ(mkfifo((CacheDir() + "/pipe").c_str(), 0600), 0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(OpenForm(OpensslSigned(ScriptPacket("--pair pipe " + ShellQuote(files_ / "content")))), "[{\"errorCode\":\"-20093\"}]");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

// Sealing refuses what is not a regular file at an absolute path, at once.
// A page plants a library in five requests (a form file opened into the
// cache folder and taken out to a new path, then named as the vendor
// library); another account writes one into /tmp and names it without any
// page origin. None of them is loaded: the library's constructor, which
// would run before any refusal, leaves no trace. Registered in the
// machine's vendor list, the page's file still never loads, for it lies
// where pages write; a copy registered elsewhere does load.
TEST_F(FormFiles, PlantedLibrariesNeverLoad) {
  const std::string trace = std::string(std::getenv("HOME")) + "/constructor-ran";
  const std::string library = testsupport::TestBinDir() + "/constructor_trace.so";
  auto expectRefusedUnloaded = [&](const std::string& path) {
    EXPECT_EQ(Ask("/PelSkfGetCertsListInfo", {{"DllFilePath", path}}), "[{\"errorCode\":\"-20084\"}]") << path;
    EXPECT_EQ(Code(AskOne("/PelKWPNGetKEYSN", {{"P11FilePath", path}})), "-20215") << path;
    EXPECT_FALSE(Exists(trace)) << path << " was loaded";
  };
  ASSERT_EQ(Code(signtest::ParseAnswers(OpenForm(OpensslSigned(ScriptPacket("--file " + ShellQuote(library))))).at(0)), "0");
  expectRefusedUnloaded(CacheDir() + "/constructor_trace.so");
  const std::string planted = files_ / "planted.so";
  ASSERT_EQ(Ask("/PelFormFileGetFile", {{"FileName", "constructor_trace.so"}, {"FilePathName", planted}}), "[{\"errorCode\":\"0\"}]");
  expectRefusedUnloaded(planted);

  char shared[] = "/tmp/planted.XXXXXX";
  ASSERT_NE(mkdtemp(shared), nullptr);
  const std::string evil = std::string(shared) + "/evil.so";
  WriteFile(evil, ReadFile(library));
  expectRefusedUnloaded(evil);
  unlink(evil.c_str());
  rmdir(shared);

  using platform::Registry;
  const std::string vendor = "SOFTWARE\\OSCCACorvanePellary\\Planted";
  ASSERT_TRUE(Registry::SetString(platform::RegistryHive::LocalMachine, vendor, "DriverPath32", planted));
  EXPECT_EQ(Ask("/PelSkfGetCertsListInfo", {{"DllFilePath", planted}}), "[{\"errorCode\":\"-20084\"}]");
  EXPECT_FALSE(Exists(trace)) << "the page's library loaded once registered";
  const testsupport::TempDir elsewhere;
  ASSERT_EQ(chmod(elsewhere.path().c_str(), 0755), 0);
  const std::string copy = elsewhere / "vendor.so";
  WriteFile(copy, ReadFile(planted));
  ASSERT_TRUE(Registry::SetString(platform::RegistryHive::LocalMachine, vendor, "DriverPath32", copy));
  EXPECT_EQ(Ask("/PelSkfGetCertsListInfo", {{"DllFilePath", copy}}), "[{\"errorCode\":\"-20084\"}]");
  EXPECT_TRUE(Exists(trace)) << "a registered library did not load";
  Registry::DeleteTree(platform::RegistryHive::LocalMachine, vendor);
  unlink(trace.c_str());
}

// A library that root installed is loaded for a request only when it
// exports what the request calls ("C_GetFunctionList" for a PKCS#11 module,
// the SKF entry points for a vendor library); otherwise it is refused before
// the loader sees it. The sanitizer runtime, which ends a process that loads
// it late, leaves the service answering.
TEST_F(FormFiles, TheSanitizerRuntimeNamedAsATokenLibraryIsRefused) {
  const std::string runtime = "/usr/lib/x86_64-linux-gnu/libasan.so.8";
  if (!Exists(runtime)) GTEST_SKIP() << runtime << " is not installed";
  EXPECT_EQ(Code(AskOne("/PelKWPNGetKEYSN", {{"P11FilePath", runtime}})), "-20215");
  EXPECT_EQ(Ask("/PelKWPNKEYInit", {{"P11FilePath", runtime}, {"selectedUK", "3"}}), "[{\"errorCode\":\"-20215\"}]");
  EXPECT_EQ(Ask("/PelSkfGetCertsListInfo", {{"DllFilePath", runtime}}), "[{\"errorCode\":\"-20084\"}]");
  EXPECT_EQ(signtest::ParseAnswers(Ask("/PelGetCertsListInfo", {{"CertStore", "MY"}})).size(), 5u);
}

// The same for a root-owned library in a system library folder whose
// constructor would leave a trace: refused, the constructor never ran.
TEST_F(FormFiles, ARootInstalledLibraryWithoutTheEntryPointsNeverLoads) {
  REQUIRE_PEER(geteuid() == 0, "root (to install a library under /opt)");
  const testsupport::RootLibraryFolder folder;
  ASSERT_TRUE(folder.made());
  const std::string installed = folder.Install(testsupport::TestBinDir() + "/constructor_trace.so", "libtrace.so");
  ASSERT_FALSE(installed.empty());
  const std::string trace = std::string(std::getenv("HOME")) + "/constructor-ran";
  EXPECT_EQ(Code(AskOne("/PelKWPNGetKEYSN", {{"P11FilePath", installed}})), "-20215");
  EXPECT_EQ(Ask("/PelSkfGetCertsListInfo", {{"DllFilePath", installed}}), "[{\"errorCode\":\"-20084\"}]");
  EXPECT_FALSE(Exists(trace)) << "the library was loaded";
  unlink(trace.c_str());
}

// A page cannot write where a registered library is or would appear: with a
// vendor library registered at a path that does not exist yet, in a folder
// the user may write, the path itself, another name in its folder and the
// folder reached through a link are refused as targets with nothing
// created, so the path never holds the page's library; a target elsewhere
// is still written.
TEST_F(FormFiles, GetFileNeverWritesWhereARegisteredLibraryIs) {
  using platform::Registry;
  const std::string trace = std::string(std::getenv("HOME")) + "/constructor-ran";
  const std::string library = testsupport::TestBinDir() + "/constructor_trace.so";
  ASSERT_EQ(mkdir((files_ / "vendor").c_str(), 0700), 0);
  ASSERT_EQ(symlink((files_ / "vendor").c_str(), (files_ / "link").c_str()), 0);
  const std::string registered = files_ / "vendor/skf.so";
  const std::string vendor = "SOFTWARE\\OSCCACorvanePellary\\NotYetInstalled";
  ASSERT_TRUE(Registry::SetString(platform::RegistryHive::LocalMachine, vendor, "DriverPath32", registered));
  ASSERT_EQ(Code(signtest::ParseAnswers(OpenForm(OpensslSigned(ScriptPacket("--file " + ShellQuote(library))))).at(0)), "0");
  for (const std::string& target : {registered, files_ / "vendor/other.so", files_ / "link/skf.so", files_ / "link/../vendor/x"}) {
    EXPECT_EQ(Ask("/PelFormFileGetFile", {{"FileName", "constructor_trace.so"}, {"FilePathName", target}}), "[{\"errorCode\":\"-20093\"}]")
        << target;
    EXPECT_FALSE(Exists(target)) << target;
  }
  EXPECT_EQ(Ask("/PelSkfGetCertsListInfo", {{"DllFilePath", registered}}), "[{\"errorCode\":\"-20084\"}]");
  EXPECT_EQ(Code(AskOne("/PelKWPNGetKEYSN", {{"P11FilePath", registered}})), "-20215");
  EXPECT_FALSE(Exists(trace)) << "the page's library was loaded";
  EXPECT_EQ(Ask("/PelFormFileGetFile", {{"FileName", "constructor_trace.so"}, {"FilePathName", files_ / "elsewhere.so"}}), "[{\"errorCode\":\"0\"}]");
  EXPECT_EQ(ReadFile(files_ / "elsewhere.so"), ReadFile(library));
  Registry::DeleteTree(platform::RegistryHive::LocalMachine, vendor);
  unlink(trace.c_str());
}

TEST_F(FormFiles, SealingRefusalsAsOneTable) {
  WriteFile(files_ / "ok.txt", "ok");
  WriteFile(files_ / "empty.txt", "");
  ASSERT_EQ(mkfifo((files_ / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(RunCommand("truncate -s 400M " + ShellQuote(files_ / "huge.bin")).exitCode, 0);
  const std::string longPath = "/" + std::string(256, 'p');
  struct Row {
    std::string form, grade, code;
  };
  const std::vector<Row> rows = {
      {FormRecord(2, files_ / "fifo"), "2", "-20089"},
      {FormRecord(2, "/dev/zero"), "2", "-20089"},
      {FormRecord(2, files_.path()), "2", "-20089"},
      {FormRecord(2, files_ / "missing"), "2", "-20089"},
      {FormRecord(2, "ok.txt"), "2", "-20089"},  // a bare name, even if it existed in the current folder
      {FormRecord(2, "../ok.txt"), "2", "-20089"},
      {FormRecord(2, files_ / "empty.txt"), "2", "-20091"},
      {FormRecord(2, longPath), "2", "-20092"},
      {FormRecord(2, ""), "2", "-20092"},
      {FormRecord(2, files_ / "huge.bin"), "2", "-20056"},  // refused before it is read
      {FormRecord(2, files_ / "missing"), "1", "-20089"},   // files are read before the grade is checked
      {FormRecord(1, "v") + FormRecord(2, files_ / "ok.txt"), "1", "-20084"},
      {"0123456789", "2", "-20001"},                    // a header past the end: an empty form
      {FormRecord(1, "v") + "01" + std::string(20, '0'), "2", "-20001"},
      {FormRecord(1, ""), "2", "-20001"},
      {"01" + std::string(29, ' ') + "-5hello", "2", "-20001"},  // a negative length
      {"", "2", "-20001"},
  };
  for (const Row& row : rows) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Ask("/PelFormFileSign", {{"PortGrade", row.grade}, {"PlainText", row.form}, {"CertIndex", "0"}, {"DigestArithmetic", "SHA256"}}),
              "[{\"errorCode\":\"" + row.code + "\"}]")
        << row.form.substr(0, 80);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << row.form.substr(0, 80);
  }
  // A file that is not readable by its owner.
  WriteFile(files_ / "locked.txt", "x");
  ASSERT_EQ(chmod((files_ / "locked.txt").c_str(), 0), 0);
  if (geteuid() != 0) {
    EXPECT_EQ(Ask("/PelFormFileSign", {{"PortGrade", "2"}, {"PlainText", FormRecord(2, files_ / "locked.txt")}, {"CertIndex", "0"}, {"DigestArithmetic", "SHA256"}}),
              "[{\"errorCode\":\"-20060\"}]");
  }
}

// Many small values pack and unpack in time linear in the form's size.
TEST_F(FormFiles, ManyValuesSealAndOpen) {
  std::string form;
  const size_t count = 100000;
  for (size_t i = 0; i < count; ++i) form += FormRecord(1, std::string(1, static_cast<char>('a' + i % 26)));
  const Answer sealed = AskOne("/PelFormFileSign", {{"PortGrade", "2"}, {"PlainText", form}, {"CertIndex", "0"}, {"DigestArithmetic", "SHA1"}});
  ASSERT_EQ(Code(sealed), "0");
  const Answer opened = AskOne("/PelFormFileVerify", {{"PortGrade", "2"}, {"signedMsg", sealed.at("signedData")}});
  ASSERT_EQ(Code(opened), "0");
  const std::vector<Answer> values = signtest::ParseAnswers(signtest::DecodeTwice(opened.at("FormTotal")));
  ASSERT_EQ(values.size(), count);
  EXPECT_EQ(values[count - 1].at("FormValue"), std::string(1, static_cast<char>('a' + (count - 1) % 26)));
}

TEST_F(FormFiles, GetFileMovesOutAndNeverReplaces) {
  WriteFile(files_ / "one.txt", "one");
  WriteFile(files_ / "two.txt", "two");
  const auto fill = [&] {
    ASSERT_EQ(Code(signtest::ParseAnswers(OpenForm(OpensslSigned(ScriptPacket("--file " + ShellQuote(files_ / "one.txt") + " --file " +
                                                                                ShellQuote(files_ / "two.txt"))))).at(0)),
              "0");
  };
  fill();
  testsupport::PageFilesDir out;
  WriteFile(out / "taken", "already here");
  struct Row {
    std::string name, target, code;
  };
  const std::vector<Row> rows = {
      {"", out / "x", "-20001"},
      {"one.txt", "", "-20001"},
      {"../one.txt", out / "x", "-20084"},
      {"a\\b", out / "x", "-20084"},
      {"C:x", out / "x", "-20084"},
      {"..", out / "x", "-20084"},
      {"one.txt", out / "taken", "-20093"},
      {"one.txt", "relative.txt", "-20093"},
      {"one.txt", out / "no/such/folder", "-20093"},
      {"missing.txt", out / "m", "-20093"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Ask("/PelFormFileGetFile", {{"FileName", row.name}, {"FilePathName", row.target}}), "[{\"errorCode\":\"" + row.code + "\"}]")
        << row.name << " -> " << row.target;
  }
  EXPECT_EQ(ReadFile(out / "taken"), "already here");
  EXPECT_EQ(ReadFile(CacheDir() + "/one.txt"), "one");
  // A dangling link at the target is not replaced either.
  ASSERT_EQ(symlink((out / "nowhere").c_str(), (out / "dangling").c_str()), 0);
  EXPECT_EQ(Ask("/PelFormFileGetFile", {{"FileName", "one.txt"}, {"FilePathName", out / "dangling"}}), "[{\"errorCode\":\"-20093\"}]");
  EXPECT_FALSE(Exists(out / "nowhere"));
  // A move.
  EXPECT_EQ(Ask("/PelFormFileGetFile", {{"FileName", "one.txt"}, {"FilePathName", out / "\xe6\x96\x87 one.txt"}}), "[{\"errorCode\":\"0\"}]");
  EXPECT_EQ(ReadFile(out / "\xe6\x96\x87 one.txt"), "one");
  EXPECT_FALSE(Exists(CacheDir() + "/one.txt"));
  // Across file systems (a copy into a new file), when /dev/shm is another one.
  struct stat cache, shm;
  if (stat(CacheDir().c_str(), &cache) == 0 && stat("/dev/shm", &shm) == 0 && cache.st_dev != shm.st_dev && access("/dev/shm", W_OK) == 0) {
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(SharedMemoryFolder())).exitCode, 0);
    const std::string target = SharedMemoryFolder() + "/copy.txt";
    EXPECT_EQ(Ask("/PelFormFileGetFile", {{"FileName", "two.txt"}, {"FilePathName", target}}), "[{\"errorCode\":\"0\"}]");
    EXPECT_EQ(ReadFile(target), "two");
    EXPECT_FALSE(Exists(CacheDir() + "/two.txt"));
    fill();
    EXPECT_EQ(Ask("/PelFormFileGetFile", {{"FileName", "two.txt"}, {"FilePathName", target}}), "[{\"errorCode\":\"-20093\"}]");
    EXPECT_EQ(ReadFile(CacheDir() + "/two.txt"), "two");
    RunCommand("rm -rf " + ShellQuote(SharedMemoryFolder()));
  }
}

}  // namespace
