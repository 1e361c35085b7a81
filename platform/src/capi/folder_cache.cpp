#include "folder_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace capi::internal {

bool IdentifyEntry(int folderFd, const char* name, bool wantFolder, FileIdentity& out) {
  struct stat st {};
  if (fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (wantFolder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return false;
  out.device = static_cast<uint64_t>(st.st_dev);
  out.inode = static_cast<uint64_t>(st.st_ino);
  out.size = static_cast<int64_t>(st.st_size);
  out.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  out.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  return true;
}

std::vector<std::string> FolderNames(int folderFd) {
  std::vector<std::string> names;
  int copy = dup(folderFd);
  if (copy < 0) return names;
  DIR* dir = fdopendir(copy);
  if (dir == nullptr) {
    close(copy);
    return names;
  }
  while (dirent* item = readdir(dir)) {
    std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(dir);
  return names;
}

bool IsRecent(const FileIdentity& identity) {
  // File times come from a coarse clock: two changes within one tick leave
  // the same times. Where times carry fractions of a second the tick is a few
  // milliseconds at most, and 100 ms is well beyond it; times in whole
  // seconds (a filesystem that keeps no fractions) need two seconds.
  constexpr int64_t kSecondNs = 1000000000LL;
  const bool wholeSeconds = identity.modifiedNs % kSecondNs == 0 && identity.changedNs % kSecondNs == 0;
  const int64_t marginNs = wholeSeconds ? 2 * kSecondNs : kSecondNs / 10;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t nowNs = static_cast<int64_t>(now.tv_sec) * kSecondNs + now.tv_nsec;
  return nowNs - identity.modifiedNs < marginNs || nowNs - identity.changedNs < marginNs;
}

}  // namespace capi::internal
