#include "platform/page_folders.h"

#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/atomic_file.h"
#include "platform/kept_set_clock.h"

namespace platform {
namespace {

struct UserDir {
  std::string_view key;          // its name in user-dirs.dirs
  std::string_view homeDefault;  // its folder under HOME without an entry
};

constexpr std::array<UserDir, 6> kDocumentFolders = {{
    {"XDG_DESKTOP_DIR", "Desktop"},
    {"XDG_DOCUMENTS_DIR", "Documents"},
    {"XDG_DOWNLOAD_DIR", "Downloads"},
    {"XDG_MUSIC_DIR", "Music"},
    {"XDG_PICTURES_DIR", "Pictures"},
    {"XDG_VIDEOS_DIR", "Videos"},
}};
constexpr std::size_t kDownloadFolder = 2;

std::mutex& ListedMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::string>& ListedSlot() {
  static std::vector<std::string> listed;
  return listed;
}

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// The resolved folder at `path`; empty when it is none.
std::string ResolvedFolder(const std::string& path) {
  if (path.empty() || path[0] != '/') return std::string();
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return std::string();
  struct stat info {};
  if (stat(buffer, &info) != 0 || !S_ISDIR(info.st_mode)) return std::string();
  return std::string(buffer);
}

// The homes that never count as page folders: HOME and the account's own.
std::vector<std::string> Homes(const std::string& home) {
  std::vector<std::string> homes;
  if (!home.empty()) homes.push_back(ResolvedFolder(home));
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    homes.push_back(ResolvedFolder(found->pw_dir));
  }
  return homes;
}

// The value of one user-dirs.dirs line's quoted text: "$HOME/rest",
// "$HOME" or "/absolute", with "\" escapes; nothing for any other form.
std::optional<std::string> UserDirValue(std::string_view quoted, const std::string& home) {
  std::string text;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
    text.push_back(quoted[i]);
  }
  constexpr std::string_view kHome = "$HOME";
  if (text.compare(0, kHome.size(), kHome) == 0 && (text.size() == kHome.size() || text[kHome.size()] == '/')) {
    if (home.empty()) return std::nullopt;
    return home + text.substr(kHome.size());
  }
  if (!text.empty() && text[0] == '/') return text;
  return std::nullopt;
}

// The entries of user-dirs.dirs by key (the first of each key wins).
std::array<std::optional<std::string>, kDocumentFolders.size()> UserDirEntries(const std::string& home) {
  std::array<std::optional<std::string>, kDocumentFolders.size()> entries;
  std::string configHome = EnvOrEmpty("XDG_CONFIG_HOME");
  if (configHome.empty() || configHome[0] != '/') {
    if (home.empty()) return entries;
    configHome = home + "/.config";
  }
  std::string text;
  if (!ReadWholeFile(configHome + "/user-dirs.dirs", text, kMaxUserDirsBytes)) return entries;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, equals);
    std::string_view value = line.substr(equals + 1);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    for (std::size_t i = 0; i < kDocumentFolders.size(); ++i) {
      if (kDocumentFolders[i].key == key && !entries[i]) {
        if (std::optional<std::string> folder = UserDirValue(value, home)) entries[i] = std::move(*folder);
      }
    }
  }
  return entries;
}

// Every home of the password database, resolved where it exists (each
// account's, the user's among them): no page folder holds one.
void AddAccountHomes(std::vector<std::string>& homes) {
  static std::mutex mutex;  // one walk of the database at a time
  std::lock_guard<std::mutex> lock(mutex);
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  setpwent();
  while (getpwent_r(&entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    if (found->pw_dir == nullptr || found->pw_dir[0] != '/') continue;
    std::string home = ResolvedFolder(found->pw_dir);
    if (home.empty()) home = found->pw_dir;
    if (std::find(homes.begin(), homes.end(), home) == homes.end()) homes.push_back(std::move(home));
  }
  endpwent();
}

std::atomic<PrivatePlaceCheck> g_privatePlaceCheck{nullptr};
std::atomic<LeftOutFolderReport> g_leftOutReport{nullptr};
std::atomic<unsigned long long> g_setGeneration{1};  // listed folders or the check set anew

// Why the existing folder `resolved` (a resolved path) may not serve pages,
// given every home; empty when it may.
std::string ResolvedFolderProblem(const std::string& resolved, const std::vector<std::string>& homes) {
  if (resolved == "/") return "it is /";
  struct stat info {};
  if (stat(resolved.c_str(), &info) == 0 && info.st_uid != geteuid()) {
    return "the folder is not the user's own (owner uid " + std::to_string(info.st_uid) + ")";
  }
  for (const std::string& home : homes) {
    if (!home.empty() && PathWithin(home, resolved)) return "it is or holds the home " + home;
  }
  return std::string();
}

std::string PrivatePlaceProblem(const std::string& folder) {
  const PrivatePlaceCheck check = g_privatePlaceCheck.load();
  if (check == nullptr) return std::string();
  const std::string place = check(folder);
  return place.empty() ? std::string() : "it lies inside or holds the service's own place " + place;
}

// The sets of page folders, as one rebuild found them.
struct FolderSets {
  std::vector<std::string> read;
  std::vector<std::string> write;
};

// What the sets were worked out from; any change asks for a rebuild.
struct Inputs {
  std::string home;
  std::string configHome;
  bool userDirsFound = false;
  struct stat userDirs {};
  unsigned long long generation = 0;

  bool operator==(const Inputs& other) const {
    const auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    return home == other.home && configHome == other.configHome && userDirsFound == other.userDirsFound &&
           generation == other.generation &&
           (!userDirsFound || (userDirs.st_dev == other.userDirs.st_dev && userDirs.st_ino == other.userDirs.st_ino &&
                               userDirs.st_size == other.userDirs.st_size &&
                               same(userDirs.st_mtim, other.userDirs.st_mtim) &&
                               same(userDirs.st_ctim, other.userDirs.st_ctim)));
  }
};

// HOME when absolute, else empty.
std::string AbsoluteHome() {
  std::string home = EnvOrEmpty("HOME");
  if (home.empty() || home[0] != '/') home.clear();
  return home;
}

std::string UserDirsPath(const std::string& home, const std::string& configHome) {
  if (!configHome.empty() && configHome[0] == '/') return configHome + "/user-dirs.dirs";
  return home.empty() ? std::string() : home + "/.config/user-dirs.dirs";
}

// The inputs as they stand now: two environment texts and one stat.
Inputs CurrentInputs() {
  Inputs inputs;
  inputs.home = AbsoluteHome();
  inputs.configHome = EnvOrEmpty("XDG_CONFIG_HOME");
  const std::string userDirs = UserDirsPath(inputs.home, inputs.configHome);
  inputs.userDirsFound = !userDirs.empty() && stat(userDirs.c_str(), &inputs.userDirs) == 0;
  inputs.generation = g_setGeneration.load();
  return inputs;
}

// Adds the folder at `path` to `folders` when it exists and may serve
// pages; otherwise says why not in `why` (empty when it does not exist).
// A default under HOME is not held to the private places: the guard keeps
// pages out of any such place inside it at each path.
bool AddVettedFolder(std::vector<std::string>& folders, const std::string& path, const std::vector<std::string>& homes,
                     std::string& why, bool isDefault = false) {
  why.clear();
  const std::string folder = ResolvedFolder(path);
  if (folder.empty()) return false;
  why = folder == "/" ? std::string("it is /") : isDefault ? std::string() : PrivatePlaceProblem(folder);
  if (why.empty()) why = ResolvedFolderProblem(folder, homes);
  if (!why.empty()) return false;
  if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  return true;
}

// Works the sets out from scratch; `leftOut` gets one line for each folder
// left out for a reason other than not existing.
FolderSets BuildSets(const std::string& home, std::vector<std::string>& leftOut) {
  const std::vector<std::string> own = Homes(home);
  std::vector<std::string> homes = own;
  AddAccountHomes(homes);
  const auto entries = UserDirEntries(home);
  FolderSets sets;
  std::string why;
  for (std::size_t i = 0; i < kDocumentFolders.size(); ++i) {
    std::vector<std::string> chosen;
    bool useDefault = !entries[i];
    if (entries[i]) {
      const std::string resolved = ResolvedFolder(*entries[i]);
      // An entry naming HOME turns the folder off, as xdg-user-dirs means it.
      if (std::find(own.begin(), own.end(), resolved) != own.end()) {
        useDefault = true;
      } else {
        AddVettedFolder(chosen, *entries[i], homes, why);
        // Root owns the whole system: its document folders lie in its home.
        if (why.empty() && !chosen.empty() && geteuid() == 0 &&
            std::none_of(own.begin(), own.end(), [&](const std::string& h) { return PathWithin(resolved, h); })) {
          chosen.clear();
          why = "the service runs as root and the folder lies outside the home";
        }
        if (!why.empty()) {
          leftOut.push_back("user-dirs " + std::string(kDocumentFolders[i].key) + " " + *entries[i] + " left out: " +
                            why + "; its default under HOME applies");
          useDefault = true;
        }
      }
    }
    if (useDefault && !home.empty()) {
      const std::string folder = home + "/" + std::string(kDocumentFolders[i].homeDefault);
      if (!AddVettedFolder(chosen, folder, homes, why, true) && !why.empty()) {
        leftOut.push_back("document folder " + folder + " left out: " + why);
      }
    }
    for (const std::string& folder : chosen) {
      if (std::find(sets.read.begin(), sets.read.end(), folder) == sets.read.end()) sets.read.push_back(folder);
      if (i == kDownloadFolder) sets.write.push_back(folder);
    }
  }
  for (const std::string& listed : ListedPageFolders()) {
    std::vector<std::string> chosen;
    if (!AddVettedFolder(chosen, listed, homes, why)) {
      if (!why.empty()) leftOut.push_back("[pagefolders] " + listed + " left out: " + why);
      continue;
    }
    for (std::vector<std::string>* set : {&sets.read, &sets.write}) {
      if (std::find(set->begin(), set->end(), chosen.front()) == set->end()) set->push_back(chosen.front());
    }
  }
  return sets;
}

// The sets kept between calls, with what they were worked out from.
struct Cache {
  std::mutex mutex;
  std::shared_ptr<const FolderSets> sets;
  Inputs inputs;
  bool stampsSettled = false;  // the file's times lie clearly before the build
  timespec builtAt{};          // monotonic
  std::vector<std::string> reported;
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

using platform::kFileTimeSettleNanoseconds;
using platform::kKeptSetMaxAgeNanoseconds;
using platform::Nanoseconds;
using platform::NanosecondsOf;

// The current sets: the kept ones while their inputs stand and they are
// young, else worked out again (always when `rebuild`).
std::shared_ptr<const FolderSets> CurrentSets(bool rebuild) {
  Inputs inputs = CurrentInputs();
  Cache& cache = TheCache();
  std::vector<std::string> fresh;
  std::shared_ptr<const FolderSets> sets;
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    const long long now = Nanoseconds(CLOCK_MONOTONIC);
    if (!rebuild && cache.sets && cache.stampsSettled && cache.inputs == inputs &&
        now - NanosecondsOf(cache.builtAt) < kKeptSetMaxAgeNanoseconds) {
      return cache.sets;
    }
    std::vector<std::string> leftOut;
    cache.sets = std::make_shared<const FolderSets>(BuildSets(inputs.home, leftOut));
    const long long wall = Nanoseconds(CLOCK_REALTIME);
    cache.stampsSettled = !inputs.userDirsFound || (wall - NanosecondsOf(inputs.userDirs.st_mtim) > kFileTimeSettleNanoseconds &&
                                                    wall - NanosecondsOf(inputs.userDirs.st_ctim) > kFileTimeSettleNanoseconds);
    cache.inputs = std::move(inputs);
    cache.builtAt = timespec{static_cast<time_t>(now / 1000000000LL), static_cast<long>(now % 1000000000LL)};
    // Each reason is told once, again only after it went away and came back.
    for (const std::string& line : leftOut) {
      if (std::find(cache.reported.begin(), cache.reported.end(), line) == cache.reported.end()) fresh.push_back(line);
    }
    cache.reported = std::move(leftOut);
    sets = cache.sets;
  }
  if (const LeftOutFolderReport report = g_leftOutReport.load()) {
    for (const std::string& line : fresh) report(line);
  }
  return sets;
}

bool InSet(std::string_view realPath, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    if (PathWithin(realPath, folder)) return true;
  }
  return false;
}

}  // namespace

void SetListedPageFolders(std::vector<std::string> folders) {
  {
    std::lock_guard<std::mutex> lock(ListedMutex());
    ListedSlot() = std::move(folders);
  }
  g_setGeneration.fetch_add(1);
}

std::vector<std::string> ListedPageFolders() {
  std::lock_guard<std::mutex> lock(ListedMutex());
  return ListedSlot();
}

void SetPrivatePlaceCheck(PrivatePlaceCheck check) {
  g_privatePlaceCheck.store(check);
  g_setGeneration.fetch_add(1);
}

void SetLeftOutFolderReport(LeftOutFolderReport report) { g_leftOutReport.store(report); }

std::string PageFolderProblem(const std::string& folder) {
  if (folder.empty() || folder[0] != '/') return "not an absolute path";
  if (folder.find_first_not_of('/') == std::string::npos) return "it is /";
  const std::string resolved = ResolvedFolder(folder);
  if (resolved == "/") return "it is /";
  std::string why = PrivatePlaceProblem(folder);
  if (why.empty() && !resolved.empty()) {
    std::vector<std::string> homes = Homes(AbsoluteHome());
    AddAccountHomes(homes);
    why = ResolvedFolderProblem(resolved, homes);
  }
  return why;
}

std::vector<std::string> PageFolders(PageFolderAccess access) {
  const std::shared_ptr<const FolderSets> sets = CurrentSets(true);
  return access == PageFolderAccess::kRead ? sets->read : sets->write;
}

bool InPageFolder(std::string_view realPath, PageFolderAccess access) {
  if (realPath.empty() || realPath[0] != '/') return false;
  const auto in = [&](const FolderSets& sets) {
    return InSet(realPath, access == PageFolderAccess::kRead ? sets.read : sets.write);
  };
  if (in(*CurrentSets(false))) return true;
  // Outside the kept sets: a folder may have appeared since they were made.
  return in(*CurrentSets(true));
}

bool PathWithin(std::string_view path, std::string_view folder) {
  if (folder.empty()) return false;
  if (folder == "/") return !path.empty() && path[0] == '/';
  return path.substr(0, folder.size()) == folder && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace platform
