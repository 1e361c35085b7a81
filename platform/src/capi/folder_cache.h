// Decoded objects of the files of a folder, kept between calls so that
// opening a store, or checking a chain, does not read and decode every file
// each time. Each call costs one stat of the folder and one of each kept
// file; files are read again only when that shows a change:
//  - the folder's identity (inode, modification and change times) tells
//    whether names were added, removed or renamed; while it is unchanged the
//    folder is not listed again;
//  - a file's identity (device, inode, size, modification and change times)
//    tells whether it was replaced or written in place.
// Times come from a coarse clock, so two changes within one tick leave the
// same times: a folder or file whose times were recent when it was looked at
// (IsRecent) is listed, read and decoded again on every call until they are
// not, so even a same-size rewrite in the same tick is seen. Once a file's
// times are older than that margin, any later change gives it a later change
// time (the residual case: the system clock set back by more than the margin
// and a same-size rewrite landing on exactly the old times).
// When a lock file name is given, files are read under a shared lock on it
// (the one every writer of the folder holds exclusively); a call that finds
// nothing changed reads no file and takes no lock. Snapshots share the
// decoded objects and stay valid while held. At most kMaxFolders folders are
// kept; the least recently read goes first.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/atomic_file.h"

namespace capi::internal {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Identity of an entry of an open folder (`folderFd` may be AT_FDCWD with a
// full path; a final link is not followed); false when it is absent or not
// of the wanted kind.
bool IdentifyEntry(int folderFd, const char* name, bool wantFolder, FileIdentity& out);
// The names of the entries of an open folder, "." and ".." left out.
std::vector<std::string> FolderNames(int folderFd);
// Whether a file's times are too recent to rule out a later change within the
// same clock tick (100 ms, or 2 s where times are kept in whole seconds).
bool IsRecent(const FileIdentity& identity);

// Closes a descriptor when it goes out of scope.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

template <typename Decoded>
class FolderCache {
 public:
  struct File {
    std::string name;
    std::shared_ptr<const Decoded> objects;
  };
  using Snapshot = std::shared_ptr<const std::vector<File>>;
  using Decode = std::function<Decoded(const std::string& path)>;
  // Picks and orders the files to read from a folder's names.
  using Select = std::function<std::vector<std::string>(std::vector<std::string> names)>;
  struct Options {
    bool followFolderLink = true;  // false: a folder that is a link counts as missing
    std::string lockName;          // empty: no lock
  };
  static constexpr size_t kMaxFolders = 16;

  FolderCache(Decode decode, Select select, Options options = {})
      : decode_(std::move(decode)), select_(std::move(select)), options_(std::move(options)) {}

  // The decoded files of `folder`; empty when the folder is missing.
  Snapshot Read(const std::string& folder) {
    static const Snapshot kEmpty = std::make_shared<const std::vector<File>>();
    const int fd = open(folder.c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC | (options_.followFolderLink ? 0 : O_NOFOLLOW));
    if (fd < 0) return kEmpty;
    FdCloser closer(fd);
    FileIdentity folderIdentity;
    if (!IdentifyEntry(fd, ".", true, folderIdentity)) return kEmpty;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      Folder& cached = Touch(folder);
      if (cached.snapshot && Unchanged(fd, folderIdentity, cached)) return cached.snapshot;
    }
    // Taken before the cache's own mutex: waiting for a writer of this
    // folder holds up no reader of another.
    std::optional<platform::FileLock> lock;
    if (!options_.lockName.empty()) lock.emplace(folder + "/" + options_.lockName, false);
    std::lock_guard<std::mutex> guard(mutex_);
    if (!IdentifyEntry(fd, ".", true, folderIdentity)) return kEmpty;
    Folder& cached = Touch(folder);
    const std::vector<std::string> names = select_(FolderNames(fd));
    auto objects = std::make_shared<std::vector<File>>();
    std::map<std::string, Entry> next;
    for (const std::string& name : names) {
      FileIdentity identity;
      if (!IdentifyEntry(fd, name.c_str(), false, identity)) continue;
      auto found = cached.files.find(name);
      Entry entry;
      if (found != cached.files.end() && found->second.settled && found->second.identity == identity) {
        entry = found->second;
      } else {
        // Looked at before it is read: a change while it is read shows next time.
        entry.identity = identity;
        entry.settled = !IsRecent(identity);
        entry.objects = std::make_shared<const Decoded>(decode_(folder + "/" + name));
      }
      objects->push_back(File{name, entry.objects});
      next.emplace(name, std::move(entry));
    }
    cached.files = std::move(next);
    cached.identity = folderIdentity;
    cached.settled = !IsRecent(folderIdentity);
    cached.snapshot = std::move(objects);
    return cached.snapshot;
  }

 private:
  struct Entry {
    FileIdentity identity;
    bool settled = false;
    std::shared_ptr<const Decoded> objects;
  };
  struct Folder {
    std::string path;
    FileIdentity identity;
    bool settled = false;
    Snapshot snapshot;
    std::map<std::string, Entry> files;
  };

  // Whether the snapshot still shows the folder: the same names (the folder
  // unchanged since a look that was not recent) and every file unchanged
  // since a look that was not recent.
  static bool Unchanged(int fd, const FileIdentity& folderIdentity, const Folder& cached) {
    if (!cached.settled || !(folderIdentity == cached.identity)) return false;
    for (const auto& [name, entry] : cached.files) {
      if (!entry.settled) return false;
      FileIdentity identity;
      if (!IdentifyEntry(fd, name.c_str(), false, identity) || !(identity == entry.identity)) return false;
    }
    return true;
  }

  Folder& Touch(const std::string& folder) {
    for (auto it = folders_.begin(); it != folders_.end(); ++it) {
      if (it->path == folder) {
        folders_.splice(folders_.begin(), folders_, it);
        return folders_.front();
      }
    }
    folders_.push_front(Folder{folder, {}, false, nullptr, {}});
    if (folders_.size() > kMaxFolders) folders_.pop_back();
    return folders_.front();
  }

  Decode decode_;
  Select select_;
  Options options_;
  std::mutex mutex_;
  std::list<Folder> folders_;  // most recently read first
};

}  // namespace capi::internal
