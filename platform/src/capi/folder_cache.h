// Decoded objects of the files of a folder, kept between calls so that the
// chain checks do not read and decode every store file and CRL each time.
// A file is decoded again only when it changed: another inode, size,
// modification or change time (replacing a file atomically gives a new
// inode). Folders whose files only ever change by rename or unlink (the
// stores) may be trusted on the folder's own times, unless those are recent
// enough to hide a second change within the same clock tick. Snapshots share
// the decoded objects and stay valid while held. At most kMaxFolders folders
// are kept; the least recently read goes first.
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
#include <string>
#include <vector>

namespace capi::internal {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Identity of an entry of an open folder (not following a final link); false
// when it is absent or not of the wanted kind.
bool IdentifyEntry(int folderFd, const char* name, bool wantFolder, FileIdentity& out);
// The names of the entries of an open folder, "." and ".." left out.
std::vector<std::string> FolderNames(int folderFd);
// Whether a change time is too recent to rule out a later change in the same tick.
bool IsRecent(const FileIdentity& identity);

template <typename Decoded>
class FolderCache {
 public:
  using FileObjects = std::shared_ptr<const Decoded>;
  using Snapshot = std::shared_ptr<const std::vector<FileObjects>>;
  using Decode = std::function<Decoded(const std::string& path)>;
  // Picks and orders the files to read from a folder's names.
  using Select = std::function<std::vector<std::string>(std::vector<std::string> names)>;
  static constexpr size_t kMaxFolders = 16;

  FolderCache(Decode decode, Select select, bool folderTimesSuffice)
      : decode_(std::move(decode)), select_(std::move(select)), folderTimesSuffice_(folderTimesSuffice) {}

  // The decoded files of `folder`; empty when the folder is missing.
  Snapshot Read(const std::string& folder) {
    static const Snapshot kEmpty = std::make_shared<const std::vector<FileObjects>>();
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return kEmpty;
    FileIdentity folderIdentity;
    if (!IdentifyEntry(fd, ".", true, folderIdentity)) {
      close(fd);
      return kEmpty;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    Folder& cached = Touch(folder);
    if (folderTimesSuffice_ && cached.snapshot && cached.settled && cached.identity == folderIdentity) {
      close(fd);
      return cached.snapshot;
    }
    const std::vector<std::string> names = select_(FolderNames(fd));
    if (cached.snapshot && names == cached.names && Unchanged(fd, cached)) {
      close(fd);
      cached.identity = folderIdentity;
      cached.settled = !IsRecent(folderIdentity);
      return cached.snapshot;
    }
    auto objects = std::make_shared<std::vector<FileObjects>>();
    std::map<std::string, Entry> next;
    for (const std::string& name : names) {
      FileIdentity identity;
      if (!IdentifyEntry(fd, name.c_str(), false, identity)) continue;
      auto found = cached.files.find(name);
      Entry entry;
      if (found != cached.files.end() && found->second.identity == identity) {
        entry = found->second;
      } else {
        entry.identity = identity;
        entry.objects = std::make_shared<const Decoded>(decode_(folder + "/" + name));
      }
      objects->push_back(entry.objects);
      next.emplace(name, std::move(entry));
    }
    close(fd);
    cached.files = std::move(next);
    cached.names = names;
    cached.identity = folderIdentity;
    // Read while the folder's times were recent, the snapshot may miss a
    // change made in the same tick: such a folder is checked file by file.
    cached.settled = !IsRecent(folderIdentity);
    cached.snapshot = std::move(objects);
    return cached.snapshot;
  }

 private:
  struct Entry {
    FileIdentity identity;
    FileObjects objects;
  };
  struct Folder {
    std::string path;
    FileIdentity identity;
    bool settled = false;
    Snapshot snapshot;
    std::vector<std::string> names;  // of the snapshot, in its order
    std::map<std::string, Entry> files;
  };

  // Whether every file of the snapshot is still the one it was read from.
  static bool Unchanged(int fd, const Folder& cached) {
    for (const auto& [name, entry] : cached.files) {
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
    folders_.push_front(Folder{folder, {}, false, nullptr, {}, {}});
    if (folders_.size() > kMaxFolders) folders_.pop_back();
    return folders_.front();
  }

  Decode decode_;
  Select select_;
  bool folderTimesSuffice_;
  std::mutex mutex_;
  std::list<Folder> folders_;  // most recently read first
};

}  // namespace capi::internal
