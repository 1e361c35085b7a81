// Pages name files only inside the page folders, through the running
// service as a page sends them: every route that takes a page-named path,
// for each kind of place. The download folder is read and written, another
// document folder only read, a folder listed in [pagefolders] read and
// written; a plain folder of the home, the whole private places among the
// program's own code folders (the target of the program folder's x86 link,
// inside the download folder), the autostart and systemd/user folders of
// an XDG_CONFIG_HOME without a dot, a hard link to a key file placed in the
// documents, and the missing target of a registered library's link are
// refused. The running executable's real folder (here a copy of sealhost
// inside the download folder) is a folder the loader searches: no new file
// is made directly in it, while its files and its subfolders are used as
// anywhere in the page folders, and the folder above it, which no RUNPATH
// of the service's names, is a page folder like any other. A file picked
// in the file dialog is read wherever it lies, but never in a private place
// nor through a hard link. Listed folders that are "/", relative, hold the
// service's own whole places, the home, or belong to another account are
// left out, each with its log line; a listed folder that the loader
// searches stays, with its start-up line. User-dirs entries are held to
// the same rules while the service runs, and give way to their defaults. A
// refused path writes one line naming the setting or the place that
// refused it, at the refusal log's rate.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "page_routes.h"
#include "sign_client.h"

namespace {

using signtest::Answer;
using signtest::Code;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::WriteFile;

constexpr const char* kRead = signtest::kPathNotRead;
constexpr const char* kWrite = signtest::kPathNotWritten;

std::string Env(const char* name) { return std::getenv(name); }

std::string Real(const std::string& path) { return std::filesystem::canonical(path).string(); }

std::string FirstFileUnder(const std::string& folder) {
  std::error_code failed;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, failed)) {
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') return entry.path().string();
  }
  return "";
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class PageFolders : public ::testing::Test {
 protected:
  static std::string Home() { return home_->path(); }

  static void SetUpTestSuite() {
    home_ = new testsupport::ScopedHome;
    // Application data and settings in folders without a dot, so that only
    // the page folders keep pages out of them.
    setenv("XDG_DATA_HOME", (Home() + "/appdata").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Home() + "/settings").c_str(), 1);
    user_ = new signtest::StoreUser;
    installed_ = user_->Install();
    for (const char* folder : {"Documents", "Downloads/clone/bin/sub", "Downloads/keyhold", "listed", "work", "settings/autostart",
                               "settings/systemd/user", "vendor", "vendor-v2"}) {
      std::filesystem::create_directories(Home() + "/" + folder);
    }
    // A copy of the program inside the download folder, as a clone there
    // would hold it; the service runs it.
    for (const char* name : {"sealhost", "libcorvane_platform.so"}) {
      std::filesystem::copy_file(testsupport::BinDir() + "/" + name, Home() + "/Downloads/clone/bin/" + name);
    }
    // A registered library's link whose target is missing.
    symlink((Home() + "/vendor-v2/libskf.so").c_str(), (Home() + "/vendor/libskf.so").c_str());
    setenv("CORVANE_FILE_DIALOG", ("cat " + ShellQuote(Home() + "/choice")).c_str(), 1);
    testsupport::SealhostProcess::Options options;
    options.executable = Home() + "/Downloads/clone/bin/sealhost";
    options.registeredLibraries = {Home() + "/vendor/libskf.so"};
    // The folder that holds the program folder (and the home), and the
    // application-data folder's parent, are left out; the folder of the
    // running executable stays.
    const std::string temp = testsupport::PageFilesBase().substr(0, testsupport::PageFilesBase().rfind('/'));
    // A folder of another account's, and the home itself, are left out too.
    std::filesystem::create_directories(Home() + "/foreign");
    chown((Home() + "/foreign").c_str(), 65534, 65534);
    options.pageFolders = {Home() + "/listed", "/", "relative/folder", temp, Home() + "/appdata", Home() + "/foreign",
                           Home(), Home() + "/Downloads/clone/bin"};
    service_ = new testsupport::SealhostProcess(options);
    started_ = installed_ && service_->Start();
    unsetenv("CORVANE_FILE_DIALOG");
    // The program folder's x86 link leads to keyhold's folder, here inside
    // the download folder.
    symlink((Home() + "/Downloads/keyhold").c_str(), (service_->programFolder() + "/x86").c_str());
  }
  static void TearDownTestSuite() {
    delete service_;
    delete user_;
    delete home_;
  }
  void SetUp() override {
    ASSERT_TRUE(installed_) << user_->error;
    ASSERT_TRUE(started_) << service_->Error();
    ASSERT_TRUE(routes_.ListCertificates());
  }

  Answer HashFile(const std::string& path) { return routes_.HashFile(path); }

  static inline testsupport::ScopedHome* home_ = nullptr;
  static inline signtest::StoreUser* user_ = nullptr;
  static inline testsupport::SealhostProcess* service_ = nullptr;
  static inline bool installed_ = false;
  static inline bool started_ = false;
  signtest::PageRoutes routes_{*service_, Home() + "/Downloads"};
};

// Every route that takes a page-named path, for each kind of place: its
// answer; a place not tried on a route has no expectation ("").
TEST_F(PageFolders, EachRouteReachesOnlyThePageFolders) {
  const std::string home = Home();
  const std::string keyFile = FirstFileUnder(Env("XDG_DATA_HOME") + "/corvane/capi/keys");
  ASSERT_FALSE(keyFile.empty());
  ASSERT_EQ(link(keyFile.c_str(), (home + "/Documents/signature.key").c_str()), 0);
  const std::string bin = home + "/Downloads/clone/bin";
  routes_.ExpectPlaces({
      {"download folder", home + "/Downloads/doc.txt", home + "/Downloads/new.txt", "0", "0"},
      {"document folder", home + "/Documents/doc.txt", home + "/Documents/new.txt", "0", kWrite},
      {"listed folder", home + "/listed/doc.txt", home + "/listed/new.txt", "0", "0"},
      {"plain home folder", home + "/work/doc.txt", home + "/work/new.txt", kRead, kWrite},
      {"binaries' folder", bin + "/doc.txt", bin + "/libz.so.1", "0", kWrite},
      {"binaries' subfolder", bin + "/sub/doc.txt", bin + "/sub/libz.so.1", "0", "0"},
      {"folder above the binaries", home + "/Downloads/clone/doc.txt", home + "/Downloads/clone/libz.so.1", "0", "0"},
      {"x86 link's target", home + "/Downloads/keyhold/doc.txt", home + "/Downloads/keyhold/libcorvane_platform.so", kRead,
       kWrite},
      {"XDG_CONFIG_HOME autostart", home + "/settings/autostart/doc.txt", home + "/settings/autostart/run.desktop", kRead,
       kWrite},
      {"XDG_CONFIG_HOME systemd/user", home + "/settings/systemd/user/doc.txt",
       home + "/settings/systemd/user/run.service", kRead, kWrite},
      {"hard link to a key file", home + "/Documents/signature.key", "", kRead, ""},
      {"registered link's missing target", "", home + "/vendor-v2/libskf.so", "", kWrite},
  });

  // The refused plain folder is told once, naming the setting.
  EXPECT_NE(service_->LogText().find("refused the page path " + Real(home + "/work/doc.txt") +
                                     " (read): outside the page folders; add its folder to [pagefolders] in "
                                     "CorvanesealhostPort.ini"),
            std::string::npos)
      << service_->LogText();
}

// A file picked in the file dialog (the page names none) is read wherever
// it lies, but not in a private place nor through a hard link.
TEST_F(PageFolders, TheFileDialogsChoiceStandsOutsideThePrivatePlaces) {
  const std::string home = Home();
  const std::string keyFile = FirstFileUnder(Env("XDG_DATA_HOME") + "/corvane/capi/keys");
  ASSERT_FALSE(keyFile.empty());
  const std::string linked = home + "/work/linked.key";
  if (!testsupport::FileExists(linked)) {
    ASSERT_EQ(link(keyFile.c_str(), linked.c_str()), 0);
  }
  WriteFile(home + "/work/chosen.txt", "chosen by the user\n");
  const auto digest = RunCommand("openssl dgst -sha256 -binary " + ShellQuote(home + "/work/chosen.txt") + " | openssl base64 -A");
  ASSERT_EQ(digest.exitCode, 0);
  struct Choice {
    std::string path;
    std::string answer;
  };
  for (const Choice& choice : {Choice{home + "/work/chosen.txt", "0"}, Choice{keyFile, kRead}, Choice{linked, kRead},
                               Choice{service_->programFolder() + "/CorvanesealhostPort.ini", kRead}}) {
    WriteFile(home + "/choice", choice.path + "\n");
    const Answer hashed = HashFile("");
    std::cout << "| dialog: " << choice.path << " | /PelBigFileHash | " << Code(hashed) << " |\n";
    EXPECT_EQ(Code(hashed), choice.answer) << choice.path;
    if (choice.answer == "0") {
      EXPECT_EQ(signtest::Standard(hashed.at("hashData")), digest.output);
    }
  }
}

// The listed folders that are "/", relative, hold the service's own places,
// belong to another account or hold the home are left out at the start,
// one line each; the others count.
TEST_F(PageFolders, ListedFoldersThatHoldTheServicesPlacesAreLeftOut) {
  const std::string log = service_->LogText();
  const std::string temp = testsupport::PageFilesBase().substr(0, testsupport::PageFilesBase().rfind('/'));
  for (const std::string& line :
       {std::string("[pagefolders] / left out: it is /"), std::string("[pagefolders] relative/folder left out: not an absolute path"),
        "[pagefolders] " + temp + " left out: it lies inside or holds the service's own place ",
        "[pagefolders] " + Home() + "/appdata left out: it lies inside or holds the service's own place ",
        "[pagefolders] " + Home() + "/foreign left out: the folder is not the user's own (owner uid 65534)",
        "[pagefolders] " + Home() + " left out: "}) {
    EXPECT_EQ(Occurrences(log, line), 1u) << line << "\n" << log;
  }
  EXPECT_EQ(Occurrences(log, "[pagefolders] " + Home() + "/listed "), 0u);
  EXPECT_EQ(Occurrences(log, "[pagefolders] " + Home() + "/Downloads/clone/bin "), 0u) << log;
  EXPECT_EQ(Occurrences(log, "page folder " + Real(Home() + "/Downloads/clone/bin") +
                                 " (read and write) is searched by the loader for libraries: pages create no file "
                                 "directly in it, only in its subfolders"),
            1u)
      << log;
  EXPECT_EQ(Occurrences(log, "page folder " + Real(Home() + "/listed")), 0u) << log;
}

// A path refused for lying in a private place is told in one line that
// names the place: the whole place it lies in, or the folder the loader
// searches that it would be made in.
TEST_F(PageFolders, ARefusedPathsLineNamesThePrivatePlaceThatRefusedIt) {
  const std::string keyhold = Real(Home() + "/Downloads/keyhold");
  const std::string bin = Real(Home() + "/Downloads/clone/bin");
  WriteFile(keyhold + "/named.txt", "keyhold's folder\n");
  // A second of its own, so that the refusal log writes both lines whole.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(Code(HashFile(keyhold + "/named.txt")), kRead);
  EXPECT_EQ(routes_.GetFile(bin + "/libnamed.so.1"), kWrite);
  // The log quotes each line: the place ends it.
  const std::string log = service_->LogText();
  EXPECT_EQ(Occurrences(log, "refused the page path " + keyhold + "/named.txt (read): it lies inside the service's own place " +
                                 keyhold + "'"),
            1u)
      << log;
  EXPECT_EQ(Occurrences(log, "refused the page path " + bin + "/libnamed.so.1 (write): its folder " + bin +
                                 " is searched by the loader for libraries; pages create no file directly in it"),
            1u)
      << log;
}

// Every other rule of the guard names itself in the refused path's line.
TEST_F(PageFolders, ARefusedPathsLineNamesTheRuleThatRefusedIt) {
  const std::string home = Real(Home());
  std::filesystem::create_directories(home + "/Documents/.hidden");
  WriteFile(home + "/Documents/.hidden/doc.txt", "hidden\n");
  WriteFile(home + "/Documents/linked.txt", "linked\n");
  ASSERT_EQ(link((home + "/Documents/linked.txt").c_str(), (home + "/work-linked.txt").c_str()), 0);
  const std::string planted = "/usr/lib/corvane-planted-" + std::to_string(getpid()) + ".so";
  struct Row {
    std::string path;
    bool write;
    std::string line;  // what the log line holds
  } rows[] = {
      {home + "/Documents/.hidden/doc.txt", false,
       home + "/Documents/.hidden/doc.txt (read): a hidden folder or file under the home " + home},
      {planted, true, planted + " (write): pages create no file in /usr, where libraries are trusted"},
      {home + "/Documents/linked.txt", false, home + "/Documents/linked.txt (read): the file has more than one hard link"},
      {"/proc/self/environ", false, "/environ (read): it lies on a file system the kernel makes up"},
  };
  for (const Row& row : rows) {
    // A second of its own, so that the refusal log writes the line whole.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    if (row.write) {
      EXPECT_EQ(routes_.GetFile(row.path), kWrite) << row.path;
    } else {
      EXPECT_EQ(Code(HashFile(row.path)), kRead) << row.path;
    }
    EXPECT_EQ(Occurrences(service_->LogText(), row.line), 1u) << row.line << "\n" << service_->LogText();
  }
  EXPECT_FALSE(testsupport::FileExists(planted));
  unlink((home + "/work-linked.txt").c_str());
}

// User-dirs entries are vetted as listed folders are, while the service
// runs (it follows the file): one above the home, /etc (the service
// runs as root here, and /etc lies outside its home), another account's
// folder, or one inside the program folder is left out with one line, and
// the folder's default under HOME serves instead.
TEST_F(PageFolders, UserDirsEntriesThatAreNotTheUsersOwnGiveWayToTheirDefaults) {
  const std::string home = Home();
  const std::string above = Real(home + "/..");
  const std::string others = home + "/others";
  const std::string inside = service_->programFolder() + "/inside";
  for (const std::string& folder : {others, inside}) std::filesystem::create_directories(folder);
  ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
  const std::string aboveFile = above + "/user-dirs-probe-" + std::to_string(getpid()) + ".txt";
  for (const std::string& file : {aboveFile, others + "/doc.txt", inside + "/doc.txt", home + "/Documents/doc.txt",
                                  home + "/Downloads/doc.txt"}) {
    WriteFile(file, "probe\n");
  }
  const std::string userDirs = home + "/settings/user-dirs.dirs";
  struct Row {
    std::string documents;  // the entries, as the file holds them ("" none)
    std::string download;
    std::string refusedRead;   // a file in the left-out folder
    std::string refusedWrite;  // a new file in it ("" not tried)
    std::string why;           // part of its log line
  };
  const std::vector<Row> rows = {
      // It holds the x86 link's target, inside the download folder.
      {"$HOME/..", "$HOME/..", aboveFile, above + "/new-" + std::to_string(getpid()) + ".txt",
       "it lies inside or holds the service's own place "},
      {"/etc", "", "/etc/passwd", "", "the service runs as root and the folder lies outside the home"},
      {"$HOME/others", "", others + "/doc.txt", "", "the folder is not the user's own (owner uid 65534)"},
      {"", inside, inside + "/doc.txt", inside + "/new.txt", "it lies inside or holds the service's own place "},
  };
  for (const Row& row : rows) {
    std::string text;
    if (!row.documents.empty()) text += "XDG_DOCUMENTS_DIR=\"" + row.documents + "\"\n";
    if (!row.download.empty()) text += "XDG_DOWNLOAD_DIR=\"" + row.download + "\"\n";
    WriteFile(userDirs, text);
    const std::string entry = row.documents.empty() ? row.download : row.documents;
    // The left-out folder, then the defaults that serve instead.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Code(HashFile(row.refusedRead)), kRead) << entry;
    if (!row.refusedWrite.empty()) {
      EXPECT_EQ(routes_.GetFile(row.refusedWrite), kWrite) << entry;
      EXPECT_FALSE(testsupport::FileExists(row.refusedWrite)) << entry;
      unlink(row.refusedWrite.c_str());
    }
    EXPECT_EQ(Code(HashFile(home + "/Documents/doc.txt")), "0") << entry;
    EXPECT_EQ(Code(HashFile(home + "/Downloads/doc.txt")), "0") << entry;
    EXPECT_EQ(routes_.GetFile(home + "/Downloads/new.txt"), "0") << entry;
    unlink((home + "/Downloads/new.txt").c_str());
    const std::string key = row.documents.empty() ? "XDG_DOWNLOAD_DIR" : "XDG_DOCUMENTS_DIR";
    const std::string written = entry[0] == '$' ? home + entry.substr(5) : entry;
    const std::string line = "user-dirs " + key + " " + written + " left out: " + row.why;
    EXPECT_EQ(Occurrences(service_->LogText(), line), 1u) << line << "\n" << service_->LogText();
  }
  unlink(userDirs.c_str());
  unlink(aboveFile.c_str());
}

// Paths refused again and again add at most three lines a second; a long
// path is cut in its line.
TEST_F(PageFolders, RefusedPathsAreLoggedAtTheRefusalLogsRateWithTheirPathCut) {
  std::string deep = Home() + "/work";
  while (deep.size() < 600) deep += "/" + std::string(60, 'd');
  std::filesystem::create_directories(deep);
  const std::string file = deep + "/doc.txt";
  WriteFile(file, "deep\n");
  const std::string line = "refused the page path " + Real(Home() + "/work/" + std::string(60, 'd'));
  const std::size_t before = Occurrences(service_->LogText(), line);
  const auto started = std::chrono::steady_clock::now();
  constexpr int kRequests = 40;
  for (int i = 0; i < kRequests; ++i) EXPECT_EQ(Code(HashFile(file)), kRead);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  routes_.Ask("/PortRight", {});  // a request after the second is over writes its summary
  const std::string log = service_->LogText();
  const std::size_t logged = Occurrences(log, line) - before;
  EXPECT_GE(logged, 1u);
  EXPECT_LE(logged, 3 * (static_cast<std::size_t>(seconds) + 2)) << seconds << " s";
  if (logged < static_cast<std::size_t>(kRequests)) {
    EXPECT_NE(log.find("more requests within one second, not logged one by one"), std::string::npos);
  }
  EXPECT_EQ(log.find(Real(file)), std::string::npos) << "the whole path stands in the log";
}

}  // namespace
