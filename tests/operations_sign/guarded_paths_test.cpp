// Paths that a page names, through the running service as a page sends
// them. The service's own private files (its INI and TLS key in the program
// folder, key containers, stores and logs in the application-data folders,
// the machine folder, the cache folder) and the dot-files and dot-folders of
// the home folder cannot be read by sealing a form, hashing or signing a big
// file, also not through a link or "..". Pseudo files (/proc, /sys) are
// refused at once, and so are relative paths and paths holding a NUL.
// "/PelFormFileGetFile" writes only new, visible files of mode 0600, never
// into those places nor into system library folders, and a copy that fails
// leaves no file behind. The ordinary files lie in page folders (the
// download folder, and a folder the fixture lists in [pagefolders]). The runtime folder counts among the service's own
// places for every route that reads or writes a file a page names. Ordinary files keep working, judged by openssl.
//
// The application-data folders lie in folders of the home that do not start
// with ".", so that they are refused as the system's own places, not as
// dot-folders.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sign_client.h"
#include "store_service_suite.h"

namespace {

using signtest::Answer;
using signtest::FormRecord;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

const std::string kSha256Oid = "2.16.840.1.101.3.4.2.1";

std::string Env(const char* name) { return std::getenv(name); }

// The first regular file under `folder` whose name does not start with "."
// ("" when there is none).
std::string FirstFileUnder(const std::string& folder) {
  std::error_code failed;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, failed)) {
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') return entry.path().string();
  }
  return "";
}

std::string Code(const Answer& answer) { return answer.count("errorCode") != 0 ? answer.at("errorCode") : "(no errorCode)"; }

class GuardedPaths : public signtest::StoreServiceSuite<GuardedPaths> {
 public:
  static bool InstallUser(signtest::StoreUser& user) {
    const std::string home = Env("HOME");
    setenv("XDG_DATA_HOME", (home + "/appdata").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/settings").c_str(), 1);
    return user.Install();
  }

 protected:
  void SetUp() override {
    StoreServiceSuite::SetUp();
    if (HasFatalFailure()) return;
    // Position 0: Sign User (RSA).
    ASSERT_GE(signtest::ParseAnswers(Ask("/PelGetCertsListInfo", {{"CertStore", "MY"}})).size(), 1u);
    ASSERT_EQ(Ask("/PelSetCertsListInfoCache", {{"IsStore", "true"}}), "[{\"errorCode\":\"0\"}]");
  }

  static std::string CacheDir() { return Env("XDG_CONFIG_HOME") + "/corvane/cache"; }

  Answer SealForm(const std::string& form) {
    return AskOne("/PelFormFileSign", {{"PortGrade", "2"}, {"PlainText", form}, {"CertIndex", "0"}, {"DigestArithmetic", "SHA256"}});
  }
  Answer HashFile(const std::string& path) { return AskOne("/PelBigFileHash", {{"FilePathName", path}, {"DigestArithmetic", "SHA256"}}); }
  Answer SignFile(const std::string& path) {
    return AskOne("/PelBigFileDetachedSign", {{"FilePathName", path}, {"CertIndex", "0"}, {"DigestArithmetic", kSha256Oid}});
  }
  // Seals a form holding `file` and opens it again, as a page does: the
  // file lands in the cache folder under its own name.
  void PutIntoCache(const std::string& file) {
    const Answer sealed = SealForm(FormRecord(2, file));
    ASSERT_EQ(Code(sealed), "0");
    ASSERT_EQ(Code(AskOne("/PelFormFileVerify", {{"PortGrade", "2"}, {"signedMsg", sealed.at("signedData")}})), "0");
  }
  std::string GetFile(const std::string& name, const std::string& target) {
    return Ask("/PelFormFileGetFile", {{"FileName", name}, {"FilePathName", target}});
  }

  testsupport::PageFilesDir files_;
};

// The service's own files and the home's dot-files answer as files that
// cannot be opened, through each operation that reads a named file; an
// ordinary file beside them is read.
TEST_F(GuardedPaths, PrivateFilesCannotBeReadThroughAPage) {
  const std::string home = Env("HOME");
  const std::string program = service_->programFolder();
  const std::string keyContainer = FirstFileUnder(Env("XDG_DATA_HOME") + "/corvane/capi/keys");
  ASSERT_FALSE(keyContainer.empty());
  const std::string storeFile = FirstFileUnder(Env("XDG_DATA_HOME") + "/corvane/capi/stores");
  ASSERT_FALSE(storeFile.empty());
  const std::string machineFile = Env("CORVANE_MACHINE_DIR") + "/machine.txt";
  WriteFile(machineFile, "machine data");
  const std::string logFile = FirstFileUnder(Env("XDG_DATA_HOME") + "/corvane/Temp");
  ASSERT_FALSE(logFile.empty());
  WriteFile(files_ / "cached.txt", "cached");
  PutIntoCache(files_ / "cached.txt");
  ASSERT_TRUE(testsupport::FileExists(CacheDir() + "/cached.txt"));
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(home + "/.ssh") + " " + ShellQuote(home + "/Documents")).exitCode, 0);
  WriteFile(home + "/.ssh/id_rsa", "private key");
  WriteFile(home + "/.netrc", "machine x password y");
  ASSERT_EQ(symlink((program + "/CorvanesealhostPort.ini").c_str(), (files_ / "settings.txt").c_str()), 0);
  ASSERT_EQ(symlink((home + "/.ssh").c_str(), (files_ / "keys").c_str()), 0);
  const std::string programName = program.substr(program.rfind('/') + 1);

  for (const std::string& path : {program + "/CorvanesealhostPort.ini", program + "/cert/127key.pem", keyContainer, storeFile,
                                  machineFile, logFile, CacheDir() + "/cached.txt", home + "/.ssh/id_rsa", home + "/.netrc",
                                  files_ / "settings.txt", files_ / "keys/id_rsa", files_ / ("../" + programName + "/CorvanesealhostPort.ini"),
                                  home + "/Documents/../.netrc"}) {
    EXPECT_EQ(Ask("/PelFormFileSign", {{"PortGrade", "2"}, {"PlainText", FormRecord(2, path)}, {"CertIndex", "0"}, {"DigestArithmetic", "SHA256"}}),
              "[{\"errorCode\":\"-20089\"}]")
        << path;
    const Answer hashed = HashFile(path);
    EXPECT_EQ(Code(hashed), "-20089") << path;
    EXPECT_EQ(hashed.at("hashData"), "") << path;
    EXPECT_EQ(Code(SignFile(path)), "-20089") << path;
  }

  // Ordinary files: in a visible folder of the home, and a hidden file
  // outside the home.
  WriteFile(home + "/Documents/report.txt", "quarterly report");
  WriteFile(files_ / ".notes", "notes");
  for (const std::string& path : {home + "/Documents/report.txt", files_ / ".notes"}) {
    EXPECT_EQ(Code(SealForm(FormRecord(2, path))), "0") << path;
    const auto digest = RunCommand("openssl dgst -sha256 -binary " + ShellQuote(path) + " | openssl base64 -A");
    ASSERT_EQ(digest.exitCode, 0);
    const Answer hashed = HashFile(path);
    EXPECT_EQ(Code(hashed), "0") << path;
    EXPECT_EQ(signtest::Standard(hashed.at("hashData")), digest.output) << path;
    EXPECT_EQ(Code(SignFile(path)), "0") << path;
  }
}

// Pseudo files, relative paths and paths holding a NUL answer an error at
// once and read nothing. "At once" is judged against the refusal of a
// missing file, the fastest of three tries each, so that a loaded machine
// does not count: reading /proc/self/pagemap would take minutes.
TEST_F(GuardedPaths, PseudoRelativeAndNulPathsAreRefusedAtOnce) {
  WriteFile(files_ / "ok.txt", "ok");
  const auto fastestRefusal = [&](const std::string& path) {
    auto fastest = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 3; ++i) {
      const auto started = std::chrono::steady_clock::now();
      EXPECT_EQ(Code(HashFile(path)), "-20089") << path;
      fastest = std::min(fastest, std::chrono::steady_clock::now() - started);
    }
    return fastest;
  };
  EXPECT_LT(fastestRefusal("/proc/self/pagemap"), fastestRefusal(files_ / "missing") + std::chrono::seconds(1));

  std::vector<std::string> paths = {"/proc/self/pagemap", "/proc/self/status", "/proc/self/environ",
                                    "../../../../../../../../../../etc/passwd", "etc/passwd",
                                    files_ / "ok.txt" + std::string(1, '\0') + "tail", files_ / "ok.txt" + std::string(1, '\0')};
  for (const std::string sysfs : {"/sys/kernel/uevent_seqnum", "/sys/kernel/mm/transparent_hugepage/enabled"}) {
    if (access(sysfs.c_str(), R_OK) == 0) paths.push_back(sysfs);
  }
  for (const std::string& path : paths) {
    EXPECT_EQ(Code(HashFile(path)), "-20089") << path;
    EXPECT_EQ(Code(SealForm(FormRecord(2, path))), "-20089") << path;
    EXPECT_EQ(Code(SignFile(path)), "-20089") << path;
  }
}

// "/PelFormFileGetFile" refuses every target in a guarded place, a hidden
// name, a relative path and a path holding a NUL, creating nothing; an
// ordinary target gets the file with mode 0600.
TEST_F(GuardedPaths, GetFileWritesOnlyNewVisibleFilesOutsideGuardedPlaces) {
  const std::string home = Env("HOME");
  const std::string program = service_->programFolder();
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(home + "/.ssh") + " " + ShellQuote(home + "/Documents")).exitCode, 0);
  WriteFile(files_ / "payload.sh", "echo planted\n");
  PutIntoCache(files_ / "payload.sh");
  testsupport::PageFilesDir out;
  ASSERT_EQ(symlink(home.c_str(), (out / "home").c_str()), 0);
  ASSERT_EQ(symlink("/usr/lib", (out / "lib").c_str()), 0);
  const std::string unique = "corvane-guard-test-" + std::to_string(getpid());
  const std::vector<std::string> refused = {
      home + "/.bash_profile",
      home + "/.ssh/authorized_keys",
      home + "/Documents/.hidden",
      out / ".profile",
      out / "home/.bashrc",
      program + "/dorv.so",
      program + "/cert/extra.pem",
      Env("XDG_DATA_HOME") + "/corvane/planted",
      Env("XDG_CONFIG_HOME") + "/corvane/planted",
      CacheDir() + "/copy.sh",
      Env("CORVANE_MACHINE_DIR") + "/planted",
      "/usr/lib/" + unique + ".so",
      "/usr/local/lib/" + unique + ".so",
      "/opt/" + unique,
      out / ("lib/" + unique + ".so"),
      "/dev/" + unique,
      "/proc/self/" + unique,
      "relative.sh",
      out / "nul.sh" + std::string(1, '\0') + "tail",
      out / "folder/",
  };
  for (const std::string& target : refused) {
    if (!testsupport::FileExists(CacheDir() + "/payload.sh")) PutIntoCache(files_ / "payload.sh");
    EXPECT_EQ(GetFile("payload.sh", target), "[{\"errorCode\":\"-20093\"}]") << target;
    const std::string written = target.substr(0, target.find('\0'));
    EXPECT_FALSE(testsupport::FileExists(written)) << target;
    if (written.back() != '/') unlink(written.c_str());  // nothing is left behind, even on failure
  }
  EXPECT_FALSE(testsupport::FileExists(out / "folder"));
  EXPECT_EQ(ReadFile(CacheDir() + "/payload.sh"), "echo planted\n");

  // An ordinary target in the download folder gets the file, mode 0600 even
  // when the cached file was opened up.
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(home + "/Downloads")).exitCode, 0);
  ASSERT_EQ(chmod((CacheDir() + "/payload.sh").c_str(), 0755), 0);
  EXPECT_EQ(GetFile("payload.sh", home + "/Downloads/saved.sh"), "[{\"errorCode\":\"0\"}]");
  EXPECT_EQ(ReadFile(home + "/Downloads/saved.sh"), "echo planted\n");
  struct stat info;
  ASSERT_EQ(stat((home + "/Downloads/saved.sh").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_FALSE(testsupport::FileExists(CacheDir() + "/payload.sh"));
}

// The runtime folder (the instance lock, the port block; the user's systemd
// reads units and drop-ins from its systemd/user) is the service's own
// place: every route that reads a file a page names refuses a file there,
// also through a link or "..", and "/PelFormFileGetFile" plants no unit
// there. The same content beside it is read and written.
TEST_F(GuardedPaths, TheRuntimeFolderIsOutOfReachOfEveryFileRoute) {
  const std::string run = Env("XDG_RUNTIME_DIR");
  const std::string units = run + "/systemd/user";
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(units)).exitCode, 0);
  const std::string content = "[Service]\nExecStart=/bin/true\n";
  WriteFile(units + "/present.service", content);
  WriteFile(files_ / "present.service", content);
  ASSERT_EQ(symlink(run.c_str(), (files_ / "run").c_str()), 0);
  const std::string runName = run.substr(run.rfind('/') + 1);
  const std::string portBlock = run + "/Corvane-Sign-8A6AFD06-4BC3-4178-973B-C01E5FEDC78D.shm";
  ASSERT_TRUE(testsupport::FileExists(portBlock));
  const Answer signedBeside = SignFile(files_ / "present.service");
  ASSERT_EQ(Code(signedBeside), "0");

  // Each reading route: its answer code for `path`.
  const std::vector<std::pair<std::string, std::function<std::string(const std::string&)>>> readers = {
      {"/PelFormFileSign", [&](const std::string& path) { return Code(SealForm(FormRecord(2, path))); }},
      {"/PelBigFileHash", [&](const std::string& path) { return Code(HashFile(path)); }},
      {"/PelBigFileDetachedSign", [&](const std::string& path) { return Code(SignFile(path)); }},
      {"/PelBigFileDetachedVerify",
       [&](const std::string& path) {
         return Code(AskOne("/PelBigFileDetachedVerify", {{"signedMsg", signedBeside.at("signedData")}, {"FilePathName", path}}));
       }},
  };
  for (const auto& [route, read] : readers) {
    for (const std::string& path : {units + "/present.service", portBlock, files_ / "run/systemd/user/present.service",
                                    run + "/../" + runName + "/systemd/user/present.service"}) {
      EXPECT_EQ(read(path), "-20089") << route << " " << path;
    }
    EXPECT_EQ(read(files_ / "present.service"), "0") << route;
  }

  WriteFile(files_ / "planted.service", content);
  PutIntoCache(files_ / "planted.service");
  for (const std::string& target : {units + "/planted.service", run + "/planted.service", files_ / "run/systemd/user/planted.service",
                                    run + "/../" + runName + "/systemd/user/planted.service"}) {
    EXPECT_EQ(GetFile("planted.service", target), "[{\"errorCode\":\"-20093\"}]") << target;
    EXPECT_FALSE(testsupport::FileExists(target)) << target;
  }
  EXPECT_EQ(GetFile("planted.service", files_ / "saved.service"), "[{\"errorCode\":\"0\"}]");
  EXPECT_EQ(ReadFile(files_ / "saved.service"), content);
}

// A copy across file systems that fails on the way (the service may write
// no more than 1 MiB into one file) removes its partial target.
TEST(GuardedPathsCopy, FailedCopyLeavesNoPartialFile) {
  testsupport::ScopedHome home;
  const std::string cache = std::string(std::getenv("XDG_CONFIG_HOME")) + "/corvane/cache";
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(cache)).exitCode, 0);
  struct stat cacheInfo, shm;
  if (stat(cache.c_str(), &cacheInfo) != 0 || stat("/dev/shm", &shm) != 0 || cacheInfo.st_dev == shm.st_dev ||
      access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "/dev/shm is not another writable file system";
  }
  const std::string big(3 * 1024 * 1024, 'b');
  WriteFile(cache + "/big.bin", big);
  chmod(cache.c_str(), 0700);
  chmod((cache + "/big.bin").c_str(), 0600);

  // The limit and the ignored signal pass to the service at its start.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = 2 * 1024 * 1024;
  void (*savedSignal)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  // The copy goes to a page folder listed on the other file system.
  const std::string shared = "/dev/shm/corvane-guard-copy-" + std::to_string(getpid());
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(shared)).exitCode, 0);
  testsupport::SealhostProcess::Options options;
  options.pageFolders = {shared};
  testsupport::SealhostProcess service(options);
  const bool started = service.Start();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedSignal);
  ASSERT_TRUE(started) << service.Error();

  testsupport::TempDir scratch;
  const std::string target = shared + "/copy.bin";
  EXPECT_EQ(signtest::Ask(service, scratch, "/PelFormFileGetFile", {{"FileName", "big.bin"}, {"FilePathName", target}}),
            "[{\"errorCode\":\"-20093\"}]");
  EXPECT_FALSE(testsupport::FileExists(target));
  EXPECT_EQ(ReadFile(cache + "/big.bin"), big);
  RunCommand("rm -rf " + ShellQuote(shared));
}

}  // namespace
