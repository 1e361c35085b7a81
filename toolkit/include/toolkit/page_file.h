// Local files that a page names by path. The path is text of the ANSI code
// page (as AnsiPathOfPage converts it from the page's UTF-8) and reaches the
// file system as UTF-8.
//
// Every such path goes through one guard, for reading and for writing:
// - it is absolute and holds no NUL;
// - what it reaches is not on a pseudo file system (proc, sysfs, debugfs,
//   tracefs, cgroup, ... and the file system of /dev), judged by fstatfs of
//   the opened file or folder;
// - its real place (links and ".." resolved, read from the opened
//   descriptor, so that nothing can be swapped between check and use) lies
//   inside a page folder (platform/page_folders.h): to read, one of the
//   user's document folders or a folder the settings list; to write, the
//   download folder or a listed folder;
// - that place lies outside the system's own private places, which come
//   in two kinds:
//   - whole places, kept from pages with all they hold: the program folder
//     (INI, TLS key, outside modules), the local and roaming
//     application-data folders (stores, key containers, logs, the cache
//     folder), the machine folder, the user's runtime folders (the one in
//     use, with the locks and shared blocks; the one XDG_RUNTIME_DIR names;
//     /run/user/<uid>, whose systemd/user units the user's session would
//     run) and the program's own code folders, wherever they lie and links
//     resolved: keyhold's (the target of the program folder's x86 link)
//     with Quorrel's, and the outside modules' (dorv.so, hwsnap.so);
//   - loader folders, where the loader looks names up and never below:
//     every folder that the RUNPATH or RPATH of an object loaded in the
//     process names, every folder of LD_LIBRARY_PATH (each found as the
//     loader finds it: an empty entry names the working folder, a relative
//     one lies in it), and the folder of every loaded object (the
//     executable and its libraries). A page creates no new entry directly
//     in one; reading in it, and anything in its subfolders, is judged as
//     anywhere else. A search-path entry whose folder hangs on a "$" token
//     ($LIB, $PLATFORM) keeps new entries out of every folder below the
//     folder before the token;
//   These places and the homes below are worked out once and kept; they
//   are worked out again when HOME, LD_LIBRARY_PATH, the working folder or
//   the XDG variables that name them change (compared as texts), when the
//   program folder is set or an entry of it changes (one stat of the folder
//   per check), when the loader adds or removes an object, and otherwise
//   once they are a second old, so a place created or replaced after start
//   is kept from pages within about a second;
// - under the user's homes (HOME, and the account's home in the password
//   database when HOME names another folder), no component of that place
//   starts with "." (pages stay out of dot-folders and dot-files, as
//   browsers keep them);
// - the file has one link: a file with more than one hard link is neither
//   read nor written, nor is any entry that stands where a file would be
//   created.
// A file that a page has written is moreover new, never hidden (its name
// does not start with "."), mode 0600, never inside a system library
// folder (/usr, /lib*, /opt and what lies under them) and never at a
// registered library's path or directly in its folder
// (toolkit/trusted_library.h), even while that library does not exist.
//
// A path the user chose in the file dialog (platform/file_dialog.h) stands
// for its operation wherever it lies: the caller says so with
// PathSource::kChosenByUser, and every rule but the page folders' holds.
// Every path refused by a rule of the guard (a private place, a hidden
// place under a home, a folder where libraries are trusted, a hard link, a
// pseudo file system, or outside the page folders) is told to the installed
// refusal report with its rule (the host program logs it, bounded in rate);
// a path that is no regular file, missing or already taken is not. The
// answer is the same as for any refused path.
//
// Reads open only regular files: the open does not block (O_NONBLOCK) and
// fstat then refuses FIFOs, devices, sockets and folders, so no request
// waits on what such a file would give. Reads go in large steps and retry
// interruptions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "corvane/go_on.h"
#include "toolkit/bytes.h"

namespace toolkit {

// An owned descriptor, closed at destruction; -1 when nothing is open.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

enum class PageFileOpen { kOpened, kAccessDenied, kNotOpened };

// Who named a path: a page (held to the page folders), or the user in the
// file dialog.
enum class PathSource { kPage, kChosenByUser };

// The page's UTF-8 path in the ANSI code page. A path that does not convert,
// or that holds a NUL (conversions stop at one), stays as the page sent it:
// the guard then refuses the NUL and the file system decides on the rest.
std::string AnsiPathOfPage(const std::string& utf8Path);

// The path as the file system spells it.
std::string FileSystemPathOf(const std::string& ansiPath);

// The program folder that the guard keeps pages out of; set at start-up
// (before it, no program folder is guarded).
void SetGuardedProgramFolder(const std::string& folder);

// A private place (above) of either kind; kind kNone and no place when
// none. A loader tree is a folder below which the loader searches.
enum class PrivatePlaceKind { kNone, kWhole, kLoaderFolder, kLoaderTree };
struct GuardedPlace {
  PrivatePlaceKind kind = PrivatePlaceKind::kNone;
  std::string place;
};

// The private place that `folder` meets, resolved as far as it exists: a
// whole place it lies in or holds, else a loader folder equal to it or a
// loader tree it lies in; kNone when none. Start-up vets the listed page
// folders with it.
GuardedPlace GuardedPlaceMeeting(const std::string& folder);

// The private place that keeps pages from the page folder `folder`: a whole
// place it lies in, and for a folder pages write in (`write`) also a loader
// folder equal to it or a loader tree it lies in; kNone when none.
GuardedPlace GuardedPlaceHolding(const std::string& folder, bool write);

// The rule that refused a path, besides the private places: a hidden entry
// under a home (`where`: the home), a folder where libraries are trusted
// (`where`: the folder), a file with more than one hard link, a file on a
// pseudo file system, or a page's path outside the page folders.
enum class PathRefusalRule { kPrivatePlace, kHiddenUnderHome, kLibraryFolder, kHardLink, kPseudoFileSystem, kOutsidePageFolders };

// A refused path the guard reports: its real path, whether it was to be
// written, who named it, the rule that refused it, and for kPrivatePlace
// the private place.
struct PagePathRefusal {
  std::string realPath;
  bool write = false;
  PathSource source = PathSource::kPage;
  GuardedPlace place;
  PathRefusalRule rule = PathRefusalRule::kOutsidePageFolders;
  std::string where;
};
// Installed by the host program (nullptr: none); safe to call from any
// thread.
using PagePathRefusalReport = void (*)(const PagePathRefusal& refusal);
void SetPagePathRefusalReport(PagePathRefusalReport report);

// Opens a regular file that the guard lets a page read (blocking reads
// afterwards). `result` (when given) tells a refused permission from every
// other failure; a guarded place reads as kNotOpened.
FileHandle OpenRegularFileForReading(const std::string& ansiPath, PageFileOpen* result = nullptr,
                                     PathSource source = PathSource::kPage);

// Where a page may create a new file: the opened folder of the path and the
// entry's name in it. `folder` is not open when the guard refuses the path
// or the folder cannot be opened. The caller creates the entry relative to
// `folder` (O_CREAT | O_EXCL, mode 0600, or a rename that never replaces).
struct NewPageFile {
  FileHandle folder;
  std::string name;
};
NewPageFile PlaceForNewPageFile(const std::string& ansiPath, PathSource source = PathSource::kPage);

// Creates the new file that the user chose in the save dialog (UTF-8 path)
// under the guard (kChosenByUser): its open descriptor for writing, or -1.
// Hosts hand it to platform::SetChosenFileCreator.
int CreateFileChosenByUser(const std::string& utf8Path);

// Hands every piece of the file, from its current position to its end, to
// `consume`, in steps of at most kFileReadStep bytes, asking `goOn` before
// each step (corvane/go_on.h: RequestAbandoned passes through). Fails with
// kFileReadFailed (corvane::Failure) when a read fails; a failure that
// `consume` throws passes through.
inline constexpr std::size_t kFileReadStep = 256 * 1024;
void ReadFileInSteps(int fd, const std::function<void(ByteView)>& consume, corvane::GoOnCheck& goOn);

}  // namespace toolkit
