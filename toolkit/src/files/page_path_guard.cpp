#include "files/page_path_guard.h"

#include <limits.h>
#include <linux/magic.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "files/code_folders.h"
#include "platform/kept_set_clock.h"
#include "platform/known_folders.h"
#include "platform/page_folders.h"
#include "toolkit/trusted_library.h"

namespace toolkit::files {
namespace {

// File systems whose files the kernel makes up as they are read (endless,
// or revealing the process and the machine), by their statfs magic.
constexpr std::array<std::uint32_t, 22> kPseudoFileSystems = {
    PROC_SUPER_MAGIC,   SYSFS_MAGIC,        DEBUGFS_MAGIC,    TRACEFS_MAGIC,      SECURITYFS_MAGIC,
    CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, PSTOREFS_MAGIC,  EFIVARFS_MAGIC,     BPF_FS_MAGIC,
    DEVPTS_SUPER_MAGIC, BINFMTFS_MAGIC,     SELINUX_MAGIC,    SMACK_MAGIC,        NSFS_MAGIC,
    AUTOFS_SUPER_MAGIC, PIPEFS_MAGIC,       SOCKFS_MAGIC,
    0x62656570,  // configfs
    0x65735543,  // fusectl
    0x19800202,  // mqueue
    0x67596969,  // rpc_pipefs
};

// Folders a page never writes into, so that no library is planted where
// libraries are trusted.
constexpr std::array<std::string_view, 6> kSystemLibraryFolders = {"/usr", "/lib", "/lib32", "/lib64", "/libx32", "/opt"};

std::mutex& ProgramFolderMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& ProgramFolderSlot() {
  static std::string folder;
  return folder;
}

std::atomic<PagePathRefusalReport> g_report{nullptr};

std::string Resolved(const std::string& path) {
  if (path.empty()) return std::string();
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

bool Within(std::string_view path, std::string_view folder) { return platform::PathWithin(path, folder); }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || path.empty()) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The folders of the code that the program folder points to, links
// resolved, whether loaded yet or not: keyhold's (the target of the x86
// link) with its PIN program Quorrel's, and the outside modules'.
std::vector<std::string> ProgramCodeFolders(const std::string& programFolder) {
  std::vector<std::string> folders;
  if (programFolder.empty()) return folders;
  const std::string keyhold = Resolved(programFolder + "/x86");
  folders.push_back(keyhold);
  for (const std::string& code : {programFolder + "/x86/keyhold.so", programFolder + "/x86/Quorrel",
                                  programFolder + "/dorv.so", programFolder + "/hwsnap.so"}) {
    folders.push_back(FolderOf(Resolved(code)));
  }
  return folders;
}

// The user's homes, resolved: HOME, and the account's home in the password
// database when it is another folder (HOME may have been moved, and the
// account's own dot-files, ~/.ssh among them, stay where they are).
std::vector<std::string> WorkOutHomeFolders() {
  std::vector<std::string> homes;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') homes.push_back(Resolved(home));
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    std::string account = Resolved(found->pw_dir);
    if (homes.empty() || account != homes.front()) homes.push_back(std::move(account));
  }
  return homes;
}

// What the guard checks every path against, worked out at once: the
// private places and the homes.
struct GuardSets {
  PrivatePlaces places;
  std::vector<std::string> homes;
};

// What the sets were worked out from: the environment texts that name the
// places, the working folder (empty and relative loader entries lie in it),
// the program folder's setting and its entries' last change (its x86 link
// and the modules' links are put in place after start), and the loader's
// object counts.
struct GuardInputs {
  std::array<std::string, 6> environment;
  std::string workingFolder;
  unsigned long long programGeneration = 0;
  bool programFolderFound = false;
  struct stat programFolder {};
  LoadedObjectCounts loaded;

  bool operator==(const GuardInputs& other) const {
    const auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    return environment == other.environment && workingFolder == other.workingFolder && programGeneration == other.programGeneration &&
           programFolderFound == other.programFolderFound &&
           (!programFolderFound || (programFolder.st_ino == other.programFolder.st_ino &&
                                    programFolder.st_dev == other.programFolder.st_dev &&
                                    same(programFolder.st_mtim, other.programFolder.st_mtim) &&
                                    same(programFolder.st_ctim, other.programFolder.st_ctim))) &&
           loaded.adds == other.loaded.adds && loaded.subs == other.loaded.subs;
  }
};

std::atomic<unsigned long long> g_programGeneration{1};

GuardInputs CurrentGuardInputs() {
  GuardInputs inputs;
  constexpr std::array<const char*, 6> kNames = {"HOME",           "XDG_DATA_HOME",       "XDG_CONFIG_HOME",
                                                 "XDG_RUNTIME_DIR", "CORVANE_MACHINE_DIR", "LD_LIBRARY_PATH"};
  for (size_t i = 0; i < kNames.size(); ++i) {
    const char* value = std::getenv(kNames[i]);
    inputs.environment[i] = value != nullptr ? value : "";
  }
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) != nullptr) inputs.workingFolder = cwd;
  inputs.programGeneration = g_programGeneration.load();
  std::string programFolder;
  {
    std::lock_guard<std::mutex> lock(ProgramFolderMutex());
    programFolder = ProgramFolderSlot();
  }
  inputs.programFolderFound = !programFolder.empty() && stat(programFolder.c_str(), &inputs.programFolder) == 0;
  inputs.loaded = CurrentLoadedObjectCounts();
  return inputs;
}

GuardSets WorkOutGuardSets() {
  GuardSets sets;
  sets.places = ComputePrivatePlaces();
  sets.homes = WorkOutHomeFolders();
  return sets;
}

using platform::kFileTimeSettleNanoseconds;
using platform::kKeptSetMaxAgeNanoseconds;
using platform::Nanoseconds;
using platform::NanosecondsOf;

// The kept sets, worked out again when an input changed or they are a
// second old (a place created or replaced after start then counts).
std::shared_ptr<const GuardSets> CurrentGuardSets() {
  static std::mutex mutex;
  static std::shared_ptr<const GuardSets> kept;
  static GuardInputs keptInputs;
  static long long builtAt = 0;
  static bool settled = false;
  GuardInputs inputs = CurrentGuardInputs();
  const long long now = Nanoseconds(CLOCK_MONOTONIC);
  std::lock_guard<std::mutex> lock(mutex);
  if (!kept || !settled || !(inputs == keptInputs) || now - builtAt >= kKeptSetMaxAgeNanoseconds) {
    kept = std::make_shared<const GuardSets>(WorkOutGuardSets());
    const long long wall = Nanoseconds(CLOCK_REALTIME);
    settled = !inputs.programFolderFound || (wall - NanosecondsOf(inputs.programFolder.st_mtim) > kFileTimeSettleNanoseconds &&
                                              wall - NanosecondsOf(inputs.programFolder.st_ctim) > kFileTimeSettleNanoseconds);
    keptInputs = std::move(inputs);
    builtAt = now;
  }
  return kept;
}

// The device of the file system on /dev, when it is not the root's.
struct DevDevice {
  bool apart = false;
  dev_t device = 0;
};

// Looked up again once a second (a mount on /dev after start then counts).
DevDevice CurrentDevDevice() {
  static std::mutex mutex;
  static DevDevice kept;
  static long long checkedAt = 0;
  static bool checked = false;
  const long long now = Nanoseconds(CLOCK_MONOTONIC);
  std::lock_guard<std::mutex> lock(mutex);
  if (!checked || now - checkedAt >= kKeptSetMaxAgeNanoseconds) {
    struct stat dev, root;
    kept.apart = stat("/dev", &dev) == 0 && stat("/", &root) == 0 && dev.st_dev != root.st_dev;
    kept.device = kept.apart ? dev.st_dev : 0;
    checkedAt = now;
    checked = true;
  }
  return kept;
}

// The home under which `path` has a component that starts with "."; empty
// when it has none under any of the homes.
std::string DotPlaceHome(std::string_view path, const std::vector<std::string>& homes) {
  for (const std::string& home : homes) {
    if (home.empty() || !Within(path, home)) continue;
    // Real paths have single slashes: each component follows one.
    for (size_t at = home == "/" ? 0 : home.size(); at < path.size();) {
      if (at + 1 < path.size() && path[at + 1] == '.') return home;
      at = path.find('/', at + 1);
    }
  }
  return std::string();
}


// The whole place that `path` lies in; none when it lies in none.
GuardedPlace WholePlaceHolding(const PrivatePlaces& places, const std::string& path) {
  for (const std::string& place : places.wholes) {
    if (Within(path, place)) return {PrivatePlaceKind::kWhole, place};
  }
  return {};
}

// The loader place that keeps new entries out of `folder`: a loader folder
// equal to it, or a loader tree it lies in; none when no such place does.
GuardedPlace LoaderPlaceClosing(const PrivatePlaces& places, const std::string& folder) {
  for (const std::string& place : places.loaderFolders) {
    if (folder == place) return {PrivatePlaceKind::kLoaderFolder, place};
  }
  for (const std::string& place : places.loaderTrees) {
    if (Within(folder, place)) return {PrivatePlaceKind::kLoaderTree, place};
  }
  return {};
}

}  // namespace

// The system's own private places of both kinds, resolved, as they stand
// now; the guard keeps them and works them out again when one of the
// inputs above changes or they are a second old. What they depend on: the program folder, HOME, the XDG and CORVANE_MACHINE_DIR
// variables, the effective user, the links of the program folder (x86,
// dorv.so, hwsnap.so), the objects loaded in the process, LD_LIBRARY_PATH
// and the working folder.
PrivatePlaces ComputePrivatePlaces() {
  PrivatePlaces places;
  std::string programFolder;
  {
    std::lock_guard<std::mutex> lock(ProgramFolderMutex());
    programFolder = ProgramFolderSlot();
  }
  std::vector<std::string>& wholes = places.wholes;
  wholes.push_back(programFolder);
  for (std::string& folder : ProgramCodeFolders(programFolder)) wholes.push_back(std::move(folder));
  for (const std::string& folder : {platform::LocalAppDataDir(), platform::RoamingAppDataDir(), platform::MachineDataDir()}) {
    wholes.push_back(Resolved(folder));
  }
  // The user's runtime folders: the one in use (locks, port block, PIN
  // hand-over), the one XDG_RUNTIME_DIR names even when it is not used, and
  // the one the user's systemd manager reads units and drop-ins from.
  wholes.push_back(Resolved(platform::RuntimeDir()));
  const char* named = std::getenv("XDG_RUNTIME_DIR");
  if (named != nullptr && named[0] == '/') wholes.push_back(Resolved(named));
  wholes.push_back(Resolved("/run/user/" + std::to_string(geteuid())));
  std::erase(wholes, std::string());
  LoaderFolders loader = LoadedCodeFolders();
  places.loaderFolders = std::move(loader.folders);
  places.loaderTrees = std::move(loader.trees);
  return places;
}

std::string RealPathOf(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char buffer[PATH_MAX];
  const ssize_t size = readlink(link.c_str(), buffer, sizeof buffer);
  if (size <= 0 || static_cast<size_t>(size) >= sizeof buffer || buffer[0] != '/') return std::string();
  return std::string(buffer, static_cast<size_t>(size));
}

bool OnPseudoFileSystem(int fd, const struct stat* known) {
  struct statfs system;
  if (fstatfs(fd, &system) != 0) return true;
  for (const std::uint32_t magic : kPseudoFileSystems) {
    if (static_cast<std::uint32_t>(system.f_type) == magic) return true;
  }
  // The device file system: the one mounted on /dev (never the root's).
  const DevDevice dev = CurrentDevDevice();
  struct stat file;
  if (known == nullptr) {
    if (fstat(fd, &file) != 0) return false;
    known = &file;
  }
  return dev.apart && known->st_dev == dev.device;
}

bool PageMayReach(const std::string& realPath, PageAccess access, PathSource source) {
  if (realPath.empty() || realPath[0] != '/') return false;
  const PagePathRefusalReport report = g_report.load();
  const std::shared_ptr<const GuardSets> sets = CurrentGuardSets();
  const PrivatePlaces& places = sets->places;
  // A new entry is judged by the folder it is made in, as the loader
  // looks it up there.
  GuardedPlace refusing = WholePlaceHolding(places, realPath);
  if (refusing.kind == PrivatePlaceKind::kNone && access == PageAccess::kWrite) {
    refusing = LoaderPlaceClosing(places, FolderOf(realPath));
  }
  if (refusing.kind != PrivatePlaceKind::kNone) {
    if (report != nullptr) {
      PagePathRefusal refusal;
      refusal.realPath = realPath;
      refusal.write = access == PageAccess::kWrite;
      refusal.source = source;
      refusal.place = std::move(refusing);
      refusal.rule = PathRefusalRule::kPrivatePlace;
      report(refusal);
    }
    return false;
  }
  const std::string home = DotPlaceHome(realPath, sets->homes);
  if (!home.empty()) {
    ReportRefusal(realPath, access, source, PathRefusalRule::kHiddenUnderHome, home);
    return false;
  }
  if (access == PageAccess::kWrite) {
    for (const std::string_view folder : kSystemLibraryFolders) {
      if (Within(realPath, folder)) {
        ReportRefusal(realPath, access, source, PathRefusalRule::kLibraryFolder, std::string(folder));
        return false;
      }
    }
    // Nor where a library trusted by its registered path is, or may appear.
    if (InRegisteredLibraryFolder(realPath)) {
      ReportRefusal(realPath, access, source, PathRefusalRule::kLibraryFolder, FolderOf(realPath));
      return false;
    }
  }
  // What the user chose in the file dialog stands wherever it lies.
  if (source == PathSource::kChosenByUser) return true;
  const auto folders = access == PageAccess::kRead ? platform::PageFolderAccess::kRead : platform::PageFolderAccess::kWrite;
  if (platform::InPageFolder(realPath, folders)) return true;
  ReportRefusal(realPath, access, source, PathRefusalRule::kOutsidePageFolders, {});
  return false;
}

void ReportRefusal(const std::string& realPath, PageAccess access, PathSource source, PathRefusalRule rule,
                   const std::string& where) {
  const PagePathRefusalReport report = g_report.load();
  if (report == nullptr) return;
  PagePathRefusal refusal;
  refusal.realPath = realPath;
  refusal.write = access == PageAccess::kWrite;
  refusal.source = source;
  refusal.rule = rule;
  refusal.where = where;
  report(refusal);
}

GuardedPlace PrivatePlaceMeeting(const std::string& folder) {
  const std::string resolved = ResolvedAsFarAsExists(folder);
  if (resolved.empty()) return {PrivatePlaceKind::kWhole, folder};
  const std::shared_ptr<const GuardSets> sets = CurrentGuardSets();
  const PrivatePlaces& places = sets->places;
  for (const std::string& place : places.wholes) {
    if (Within(resolved, place) || Within(place, resolved)) return {PrivatePlaceKind::kWhole, place};
  }
  return LoaderPlaceClosing(places, resolved);
}

GuardedPlace PrivatePlaceHolding(const std::string& folder, PageAccess access) {
  const std::string resolved = ResolvedAsFarAsExists(folder);
  if (resolved.empty()) return {};
  const std::shared_ptr<const GuardSets> sets = CurrentGuardSets();
  const PrivatePlaces& places = sets->places;
  const GuardedPlace whole = WholePlaceHolding(places, resolved);
  if (whole.kind != PrivatePlaceKind::kNone || access == PageAccess::kRead) return whole;
  return LoaderPlaceClosing(places, resolved);
}

void SetRefusalReport(PagePathRefusalReport report) { g_report.store(report); }

void SetProgramFolder(const std::string& folder) {
  std::string resolved = Resolved(folder);
  {
    std::lock_guard<std::mutex> lock(ProgramFolderMutex());
    ProgramFolderSlot() = std::move(resolved);
  }
  g_programGeneration.fetch_add(1);
}

}  // namespace toolkit::files
