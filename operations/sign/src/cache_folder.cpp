#include "cache_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "corvane/failure.h"
#include "platform/atomic_file.h"
#include "platform/known_folders.h"

namespace signops {
namespace {

using corvane::ErrorCode;

[[noreturn]] void NotSaved(const char* text) { corvane::Fail(ErrorCode::kFileNotSaved, text); }

// The entry's name as the file system spells it; NotSaved for a name that
// is not bare.
std::string EntryName(const std::string& name) {
  if (!IsBareFileName(name)) NotSaved("not a bare file name");
  const std::string entry = toolkit::FileSystemPathOf(name);
  if (!IsBareFileName(entry)) NotSaved("not a bare file name");
  return entry;
}

bool WriteAllOf(int fd, toolkit::ByteView data) {
  return platform::WriteAll(fd, toolkit::AsText(data));
}

}  // namespace

bool IsBareFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

CacheFolder CacheFolder::Open(const std::string& path) {
  if (path.empty() || !platform::EnsurePrivateDir(path)) NotSaved("no cache folder");
  toolkit::FileHandle folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info;
  if (!folder.is_open() || fstat(folder.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    NotSaved("cache folder not opened");
  }
  if ((info.st_mode & 07777) != 0700) fchmod(folder.get(), 0700);
  return CacheFolder(std::move(folder));
}

void CacheFolder::Clear() {
  const int listing = dup(folder_.get());
  if (listing < 0) return;
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    close(listing);
    return;
  }
  rewinddir(dir);
  std::vector<std::string> doomed;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    if (fstatat(folder_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) doomed.push_back(name);
  }
  closedir(dir);
  for (const std::string& name : doomed) unlinkat(folder_.get(), name.c_str(), 0);
}

void CacheFolder::WriteFile(const std::string& name, toolkit::ByteView data) {
  const std::string entry = EntryName(name);
  // A new file each time: whatever stood under the name (an earlier file, a
  // planted link or hard link) is unlinked, never written through.
  struct stat old;
  if (fstatat(folder_.get(), entry.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
      (S_ISREG(old.st_mode) || S_ISLNK(old.st_mode))) {
    unlinkat(folder_.get(), entry.c_str(), 0);
  }
  toolkit::FileHandle file(openat(folder_.get(), entry.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (!file.is_open()) NotSaved("cache file not created");
  if (!WriteAllOf(file.get(), data)) {
    unlinkat(folder_.get(), entry.c_str(), 0);
    NotSaved("cache file not written");
  }
}

void CacheFolder::MoveOut(const std::string& name, const std::string& ansiTarget, corvane::GoOnCheck& goOn) {
  const std::string entry = EntryName(name);
  const toolkit::NewPageFile target = toolkit::PlaceForNewPageFile(ansiTarget);
  if (!target.folder.is_open()) NotSaved("target refused");
  toolkit::FileHandle in(openat(folder_.get(), entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info;
  if (!in.is_open() || fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    NotSaved("no such file in the cache folder");
  }
  // A file with another link would stay reachable from there once moved.
  if (info.st_nlink != 1) NotSaved("cache file has more than one link");
  // The file leaves only as its owner's: whatever moves out is mode 0600.
  if ((info.st_mode & 07777) != 0600 && fchmod(in.get(), 0600) != 0) NotSaved("cache file mode not set");
  const int into = target.folder.get();
  const char* const newName = target.name.c_str();
  if (renameat2(folder_.get(), entry.c_str(), into, newName, RENAME_NOREPLACE) == 0) return;
  int error = errno;
  if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
    // The file system cannot refuse to replace in a rename: a hard link can.
    if (linkat(folder_.get(), entry.c_str(), into, newName, 0) == 0) {
      unlinkat(folder_.get(), entry.c_str(), 0);
      return;
    }
    error = errno;
  }
  if (error != EXDEV) NotSaved("file not moved");

  toolkit::FileHandle out(openat(into, newName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (!out.is_open()) NotSaved("target not created");
  bool copied = true;
  try {
    toolkit::ReadFileInSteps(in.get(), [&](toolkit::ByteView piece) {
      if (!WriteAllOf(out.get(), piece)) corvane::Fail(ErrorCode::kFileNotSaved, "target not written");
    }, goOn);
    copied = fsync(out.get()) == 0;
  } catch (const corvane::Failure&) {
    copied = false;
  } catch (const corvane::RequestAbandoned&) {
    unlinkat(into, newName, 0);  // the file stays in the cache folder
    throw;
  }
  if (!copied) {
    unlinkat(into, newName, 0);
    NotSaved("file not copied");
  }
  unlinkat(folder_.get(), entry.c_str(), 0);
}

}  // namespace signops
