#include "platform/registered_library_check.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/page_folders.h"

namespace platform {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit

std::atomic<UntrustedLibraryReport> g_report{nullptr};

bool OwnedByUs(const struct stat& st) { return st.st_uid == 0 || st.st_uid == geteuid(); }

std::string OwnerText(const struct stat& st) {
  return "belongs to another account (uid " + std::to_string(st.st_uid) + ")";
}

// What makes a folder open to changes by others; empty when it is closed.
std::string FolderOpenness(const struct stat& st) {
  if (st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0) return {};
  if ((st.st_mode & S_IWOTH) != 0) return "is writable by others";
  if ((st.st_mode & S_IWGRP) != 0) return "is writable by its group";
  return {};
}

std::string Joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string Parent(const std::string& folder) {
  const std::size_t slash = folder.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

// The components of `path`, in order, each placed before what `rest` held.
void PutInFront(const std::string& path, std::deque<std::string>& rest) {
  std::vector<std::string> components;
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    if (slash > at) components.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  rest.insert(rest.begin(), components.begin(), components.end());
}

// What the walk asks of each entry it meets.
struct Rules {
  bool owners = true;                    // the ownership rules
  std::vector<std::string> pageFolders;  // where pages write (resolved)
};

// Why the entry at `entry` (where it lies itself, links not followed) may
// not be on the way for lying in a folder pages write; empty when it may.
std::string PageFolderReason(const std::string& entry, const std::vector<std::string>& pageFolders) {
  for (const std::string& folder : pageFolders) {
    if (entry == folder) return "the folder " + folder + " is one that pages may write";
    if (PathWithin(entry, folder)) return entry + " lies in " + folder + ", a folder that pages may write";
  }
  return {};
}

bool Walk(const std::string& path, const Rules& rules, std::string* why) {
  const auto refuse = [&](const std::string& reason) {
    if (why) *why = reason;
    return false;
  };
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return refuse("not an absolute path");
  struct stat st {};
  std::string current = "/";
  if (lstat("/", &st) != 0) return refuse(std::string("/ cannot be read: ") + std::strerror(errno));
  if (rules.owners && !OwnedByUs(st)) return refuse("the folder / " + OwnerText(st));
  if (std::string open = FolderOpenness(st); rules.owners && !open.empty()) return refuse("the folder / " + open);

  // `current` holds no link, "." or "..": each entry is judged by where it
  // lies itself.
  std::deque<std::string> rest;
  PutInFront(path, rest);
  int links = 0;
  while (!rest.empty()) {
    const std::string name = std::move(rest.front());
    rest.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      current = Parent(current);
      continue;
    }
    const std::string next = Joined(current, name);
    if (lstat(next.c_str(), &st) != 0) return refuse(next + " cannot be read: " + std::strerror(errno));
    if (rules.owners && !OwnedByUs(st)) return refuse(next + " " + OwnerText(st));
    if (std::string written = PageFolderReason(next, rules.pageFolders); !written.empty()) return refuse(written);
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) return refuse(path + " passes through too many links");
      char target[PATH_MAX];
      const ssize_t size = readlink(next.c_str(), target, sizeof target);
      if (size <= 0 || static_cast<std::size_t>(size) >= sizeof target) {
        return refuse("the link " + next + " cannot be read");
      }
      const std::string text(target, static_cast<std::size_t>(size));
      if (text[0] == '/') current = "/";
      PutInFront(text, rest);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (std::string open = FolderOpenness(st); rules.owners && !open.empty()) {
        return refuse("the folder " + next + " " + open);
      }
      current = next;
      continue;
    }
    if (!S_ISREG(st.st_mode)) return refuse(next + " is not a regular file");
    if (!rest.empty()) return refuse(next + " is not a folder");
    if (rules.owners && (st.st_mode & S_IWOTH) != 0) return refuse(next + " is writable by others");
    if (rules.owners && (st.st_mode & S_IWGRP) != 0) return refuse(next + " is writable by its group");
    return true;
  }
  return refuse(path + " is not a regular file");
}

}  // namespace

bool OnlyOwnersCanChange(const std::string& path, std::string* why) {
  return Walk(path, Rules{true, PageFolders(PageFolderAccess::kWrite)}, why);
}

bool OutsidePageWriteFolders(const std::string& path, std::string* why) {
  return Walk(path, Rules{false, PageFolders(PageFolderAccess::kWrite)}, why);
}

void ReportUntrustedLibrary(const std::string& path, const std::string& why) {
  if (const UntrustedLibraryReport report = g_report.load()) report(path, why);
}

void SetUntrustedLibraryReport(UntrustedLibraryReport report) { g_report.store(report); }

}  // namespace platform
