// Libraries registered by path (the settings' [libraries], the machine
// registry's SKF vendor list) through the running service, as a page names
// them on each route kind that loads one: a vendor SKF library of route
// table 5 ("DllFilePath"), a PKCS#11 module ("P11FilePath"), an extension
// library of route table 6 (in the install folder) and keyhold's vendor
// library (a provider of route table 3). The service runs as an account made
// for the test and a second account stands beside it. A registration counts
// only when no one but the service's account and root can change what its
// path loads: a library in a folder open to all (the other account's or the
// user's own), below one, in a folder its group may write or that belongs
// to the other account, reached through a link in an open folder, or a file
// its group may write never loads (its constructor, which would leave a
// trace, does not run), and the log says why, at the refusal log's rate;
// libraries in the user's own 0700 and 0755 folders and a user's file
// directly in the sticky /tmp still load. Nor does a library load from
// where pages may write, though only the user can change it there: the
// download folder (~/Downloads of the service's HOME), a folder below it, a
// registered link that lies in it or whose target lies in it, a folder the
// settings list in [pagefolders], a registered link into such a folder
// (~/vendor/libskf.so to ~/vendor-v2/libskf.so), and an extension install
// folder reached through a link in the download folder.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "sign_client.h"

namespace {

using signtest::Code;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr char kVendorKey[] = "SOFTWARE\\OSCCACorvanePellary\\Trace";
constexpr char kExtensionKey[] = "SOFTWARE\\CorvaneKWPNSignQDX";

enum class Route { kSkf, kPkcs11, kExtension, kKeyholdVendor };
// In the order they are asked: the two whose log lines a test reads first,
// within the refusal log's three whole lines a second.
constexpr Route kRoutes[] = {Route::kKeyholdVendor, Route::kSkf, Route::kPkcs11, Route::kExtension};

const char* RouteName(Route route) {
  switch (route) {
    case Route::kSkf: return "skf";
    case Route::kPkcs11: return "pkcs11";
    case Route::kExtension: return "extension";
    case Route::kKeyholdVendor: return "keyhold";
  }
  return "";
}

// One placement of the traced library: the folder it lies in and the file
// name it is registered under (one copy for each route, so that a module a
// route keeps loaded does not hide another route's load).
struct Placement {
  std::string what;
  std::string folder;
  std::string name;  // the copy for a route is <name>-<route>.so
  bool loads;
  std::string why;  // what the log line says when it does not
  // When set, each registered path is a link to the copy of the same name
  // in this folder (the user's).
  std::string linkTo;
  std::string Path(Route route) const { return folder + "/" + name + "-" + RouteName(route) + ".so"; }
};

class RegisteredLibraries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (geteuid() != 0 || !testsupport::CanMakeTestAccounts() || !testsupport::HaveProgram("curl")) return;
    accountHomes_ = new testsupport::TempDir;
    ASSERT_EQ(chmod(accountHomes_->path().c_str(), 0755), 0);
    mkdir((*accountHomes_ / "user").c_str(), 0700);
    mkdir((*accountHomes_ / "other").c_str(), 0700);
    user_ = new testsupport::TestAccount(*accountHomes_ / "user");
    other_ = new testsupport::TestAccount(*accountHomes_ / "other");
    home_ = new testsupport::ScopedHome;
    ASSERT_TRUE(user_->ok() && other_->ok()) << user_->Error() << other_->Error();
    places_ = new testsupport::TempDir;
    ASSERT_EQ(chmod(places_->path().c_str(), 0755), 0);
    Lay();
    ASSERT_TRUE(user_->Own(home_->path()));

    testsupport::SealhostProcess::Options options;
    options.account = user_;
    for (const std::vector<Placement>* table : {&placements_, &listedPlacements_}) {
      for (const Placement& placement : *table) {
        for (Route route : kRoutes) options.registeredLibraries.push_back(placement.Path(route));
      }
    }
    options.pageFolders = {Home("shared"), Home("vendor-v2")};
    service_ = new testsupport::SealhostProcess(options);
    const std::string x86 = service_->programFolder() + "/x86";
    mkdir(x86.c_str(), 0755);
    ASSERT_EQ(symlink((testsupport::BinDir() + "/x86/keyhold.so").c_str(), (x86 + "/keyhold.so").c_str()), 0);
    started_ = service_->Start();
  }
  static void TearDownTestSuite() {
    delete service_;
    for (const std::string& file : inTmp_) unlink(file.c_str());
    delete places_;
    delete home_;
    delete other_;
    delete user_;
    delete accountHomes_;
    service_ = nullptr;
  }
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "making accounts needs root";
    REQUIRE_PEER(testsupport::CanMakeTestAccounts() && testsupport::HaveProgram("curl"), "useradd, userdel, setpriv, curl");
    ASSERT_NE(service_, nullptr);
    ASSERT_TRUE(started_) << service_->Error();
  }

  // A folder of `mode` under the places, owned by `owner`.
  static std::string Folder(const std::string& name, unsigned mode, const testsupport::TestAccount* owner) {
    const std::string folder = *places_ / name;
    EXPECT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
    if (owner) {
      EXPECT_EQ(chown(folder.c_str(), owner->uid(), owner->gid()), 0);
    }
    EXPECT_EQ(chmod(folder.c_str(), mode), 0);
    return folder;
  }
  // A folder under the service's home (handed to its account later).
  static std::string Home(const std::string& name) { return home_->path() + "/" + name; }
  static std::string HomeFolder(const std::string& name) {
    const std::string folder = Home(name);
    EXPECT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
    return folder;
  }
  // The traced library's copies of `placement`, owned by `owner`, of `mode`.
  static void Copies(const Placement& placement, const testsupport::TestAccount& owner, unsigned mode) {
    const std::string library = ReadFile(testsupport::TestBinDir() + "/constructor_trace.so");
    for (Route route : kRoutes) {
      const std::string path = placement.Path(route);
      WriteFile(path, library);
      EXPECT_EQ(chown(path.c_str(), owner.uid(), owner.gid()), 0);
      EXPECT_EQ(chmod(path.c_str(), mode), 0);
    }
  }

  static void Lay() {
    const testsupport::TestAccount& user = *user_;
    const testsupport::TestAccount& other = *other_;
    const std::string own700 = Folder("own700", 0700, &user);
    const std::string own755 = Folder("own755", 0755, &user);
    const std::string open = Folder("open", 0777, nullptr);
    const std::string below = open + "/below";
    EXPECT_EQ(mkdir(below.c_str(), 0755), 0);
    EXPECT_EQ(chown(below.c_str(), user.uid(), user.gid()), 0);
    const std::string group = Folder("group", 0770, &user);
    const std::string othersFolder = Folder("others", 0755, &other);
    // A user's file directly in /tmp, root's sticky folder (not the test's
    // temporary folder, which may lie elsewhere).
    char tmpName[] = "/tmp/corvane-registered-XXXXXX";
    const int made = mkstemp(tmpName);
    ASSERT_GE(made, 0);
    close(made);
    inTmp_.push_back(tmpName);

    placements_ = {
        {"a user's 0700 folder", own700, "lib", true, ""},
        {"a user's 0755 folder", own755, "lib", true, ""},
        {"the sticky /tmp", "/tmp", std::string(tmpName).substr(5), true, ""},
        {"another account's file in a folder open to all", open, "other", false, "the folder " + open + " is writable by others"},
        {"the user's file in a folder open to all", open, "mine", false, "the folder " + open + " is writable by others"},
        {"a folder below one open to all", below, "lib", false, "the folder " + open + " is writable by others"},
        {"a folder its group may write", group, "lib", false, "the folder " + group + " is writable by its group"},
        {"another account's folder", othersFolder, "lib", false,
         othersFolder + " belongs to another account (uid " + std::to_string(other.uid()) + ")"},
        {"a file its group may write", own755, "groupwritable", false, "is writable by its group"},
        {"a link in a folder open to all", open, "link", false, "the folder " + open + " is writable by others", own755},
    };
    const std::string downloads = HomeFolder("Downloads");
    const std::string belowDownloads = HomeFolder("Downloads/vendor");
    const std::string vendor = HomeFolder("vendor");
    HomeFolder("Downloads/vendor-v2");
    const std::string written = " is one that pages may write";
    placements_.insert(placements_.end(), {
        {"the download folder", downloads, "lib", false, "the folder " + downloads + written},
        {"a folder below the download folder", belowDownloads, "lib", false, "the folder " + downloads + written},
        {"a registered link in the download folder", downloads, "dl-link", false, "the folder " + downloads + written, own755},
        {"a registered link to the download folder", vendor, "to-downloads", false, "the folder " + downloads + written,
         downloads + "/vendor-v2"},
    });
    const std::string shared = HomeFolder("shared");
    const std::string vendorV2 = HomeFolder("vendor-v2");
    listedPlacements_ = {
        {"a listed page folder", shared, "lib", false, "the folder " + shared + written},
        {"a registered link to a listed page folder", vendor, "libskf", false, "the folder " + vendorV2 + written,
         vendorV2},
    };
    for (const std::vector<Placement>* table : {&placements_, &listedPlacements_}) {
      for (const Placement& placement : *table) {
        if (placement.name == "other") {
          Copies(placement, other, 0644);
        } else if (placement.name == "groupwritable") {
          Copies(placement, user, 0664);
        } else if (!placement.linkTo.empty()) {
          const Placement target{"", placement.linkTo, placement.name, true, ""};
          Copies(target, user, 0644);
          for (Route route : kRoutes) EXPECT_EQ(symlink(target.Path(route).c_str(), placement.Path(route).c_str()), 0);
        } else {
          Copies(placement, user, 0644);
        }
      }
    }
    for (Route route : kRoutes) inTmp_.push_back(placements_[2].Path(route));
  }

  // Sets a value of the machine registry, which the service's account then reads.
  static void SetMachineValue(const std::string& key, const std::string& name, const std::string& value) {
    ASSERT_TRUE(platform::Registry::SetString(platform::RegistryHive::LocalMachine, key, name, value));
    ASSERT_TRUE(user_->Own(std::getenv("CORVANE_MACHINE_DIR")));
  }

  std::string Ask(const std::string& path, const signtest::Params& params) {
    return signtest::Ask(*service_, scratch_, path, params);
  }

  // Names the library at `path` on `route`; its answer code ("" where the
  // route answers a list).
  std::string Name(Route route, const std::string& path) {
    switch (route) {
      case Route::kSkf:
        return Code(signtest::AskOne(*service_, scratch_, "/PelSkfGetCertsListInfo", {{"DllFilePath", path}}));
      case Route::kPkcs11:
        return Code(signtest::AskOne(*service_, scratch_, "/PelKWPNGetKEYSN", {{"P11FilePath", path}}));
      case Route::kExtension: {
        SetMachineValue(kExtensionKey, "Path", path.substr(0, path.rfind('/')));
        const std::string code = Code(signtest::AskOne(*service_, scratch_, "/PelLoadExtendDLL", {{"dllPathName", path}}));
        EXPECT_EQ(Ask("/PelFreeExtendDLL", {}), "[{\"errorCode\":\"0\"}]");
        return code;
      }
      case Route::kKeyholdVendor:
        SetMachineValue(kVendorKey, "DriverPath32", path);
        Ask("/PelSm2SkfGetDeviceList", {{"Provider", "Trace"}});
        return "";
    }
    return "";
  }

  static std::string Trace() { return home_->path() + "/constructor-ran"; }

  static inline testsupport::TempDir* accountHomes_ = nullptr;
  static inline testsupport::TestAccount* user_ = nullptr;
  static inline testsupport::TestAccount* other_ = nullptr;
  static inline testsupport::ScopedHome* home_ = nullptr;
  static inline testsupport::TempDir* places_ = nullptr;
  static inline testsupport::SealhostProcess* service_ = nullptr;
  static inline bool started_ = false;
  static inline std::vector<Placement> placements_;
  static inline std::vector<Placement> listedPlacements_;  // in the [pagefolders] of the settings
  static inline std::vector<std::string> inTmp_;
  void ExpectOnEveryRoute(const std::vector<Placement>& placements);

  testsupport::TempDir scratch_;
};

// Each placement on each route: loaded (the constructor's trace) or not, the
// route's answer, and for a refusal a log line that says why.
TEST_F(RegisteredLibraries, OnlyThoseNoOtherAccountCanChangeLoadOnEveryRoute) {
  ExpectOnEveryRoute(placements_);
}

// The folders the settings list for pages count as the download folder does.
TEST_F(RegisteredLibraries, NoneLoadsFromAListedPageFolderOnAnyRoute) { ExpectOnEveryRoute(listedPlacements_); }

// An extension library registered where no page writes, in an install
// folder that the registry names through a link in the download folder:
// refused, and logged, as the library would be if it lay there.
TEST_F(RegisteredLibraries, AnExtensionInstallFolderReachedFromTheDownloadFolderLoadsNothing) {
  const Placement& own = placements_[1];
  ASSERT_TRUE(own.loads);
  const std::string link = Home("Downloads/extensions");
  ASSERT_EQ(symlink(own.folder.c_str(), link.c_str()), 0);
  ASSERT_TRUE(user_->Own(link));
  const std::string name = own.Path(Route::kExtension).substr(own.folder.size() + 1);
  struct Case {
    std::string installFolder;
    bool loads;
  } cases[] = {{own.folder, true}, {link, false}, {own.folder, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installFolder);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    unlink(Trace().c_str());
    SetMachineValue(kExtensionKey, "Path", c.installFolder);
    EXPECT_EQ(Code(signtest::AskOne(*service_, scratch_, "/PelLoadExtendDLL", {{"dllPathName", name}})),
              c.loads ? "0" : "-20215");
    EXPECT_EQ(Ask("/PelFreeExtendDLL", {}), "[{\"errorCode\":\"0\"}]");
    EXPECT_EQ(testsupport::FileExists(Trace()), c.loads);
  }
  EXPECT_NE(service_->LogText().find("refused the untrusted registered library " + link + "/" + name +
                                     ": the folder " + Home("Downloads") + " is one that pages may write"),
            std::string::npos);
  unlink(link.c_str());
  unlink(Trace().c_str());
}

void RegisteredLibraries::ExpectOnEveryRoute(const std::vector<Placement>& placements) {
  for (const Placement& placement : placements) {
    SCOPED_TRACE(placement.what);
    // A new second of the refusal log: this placement's first lines are logged whole.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    for (Route route : kRoutes) {
      SCOPED_TRACE(RouteName(route));
      unlink(Trace().c_str());
      const std::string code = Name(route, placement.Path(route));
      EXPECT_EQ(testsupport::FileExists(Trace()), placement.loads);
      switch (route) {
        case Route::kSkf: EXPECT_EQ(code, "-20084"); break;  // the trace library lacks the SKF entry points
        case Route::kPkcs11: EXPECT_EQ(code, placement.loads ? "84" : "-20215"); break;
        case Route::kExtension:
          // A link leading out of the install folder is refused before any check of its own.
          EXPECT_EQ(code, placement.loads ? "0" : "-20215");
          break;
        case Route::kKeyholdVendor: break;
      }
    }
    if (!placement.loads) {
      const std::string log = service_->LogText();
      const std::string line = "refused the untrusted registered library " + placement.Path(Route::kSkf) + ": ";
      const std::size_t at = log.find(line);
      if (at == std::string::npos) {  // every placement is still tried
        ADD_FAILURE() << "no log line " << line << "\n" << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
        continue;
      }
      const std::string said = log.substr(at, log.find('\n', at) - at);
      EXPECT_NE(said.find(placement.why), std::string::npos) << said;
      // keyhold's own load of a vendor library is told to the same log.
      EXPECT_NE(log.find("refused the untrusted registered library " + placement.Path(Route::kKeyholdVendor) + ": "),
                std::string::npos);
    }
  }
  unlink(Trace().c_str());
}

// A page that names a refused library again and again adds at most three
// lines a second to the log, the rest counted in one line a second.
TEST_F(RegisteredLibraries, RepeatedRefusalsAreLoggedAtTheRefusalLogsRate) {
  const Placement& open = placements_[3];
  ASSERT_FALSE(open.loads);
  const std::string line = "refused the untrusted registered library " + open.Path(Route::kPkcs11) + ": ";
  const auto count = [&] {
    const std::string log = service_->LogText();
    std::size_t lines = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
    return lines;
  };
  const std::size_t before = count();
  const auto started = std::chrono::steady_clock::now();
  constexpr int kRequests = 40;
  for (int i = 0; i < kRequests; ++i) EXPECT_EQ(Name(Route::kPkcs11, open.Path(Route::kPkcs11)), "-20215");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Ask("/PortRight", {});  // a request after the second is over writes its summary
  const std::size_t logged = count() - before;
  EXPECT_GE(logged, 1u);
  EXPECT_LE(logged, 3 * (static_cast<std::size_t>(seconds) + 2)) << seconds << " s";
  if (logged < static_cast<std::size_t>(kRequests)) {
    EXPECT_NE(service_->LogText().find("more requests within one second, not logged one by one"), std::string::npos);
  }
  EXPECT_FALSE(testsupport::FileExists(Trace()));
}

}  // namespace
