#include "platform/page_folders.h"

#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/atomic_file.h"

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

void AddFolder(std::vector<std::string>& folders, const std::string& path, const std::vector<std::string>& homes) {
  const std::string folder = ResolvedFolder(path);
  if (folder.empty() || folder == "/") return;
  if (std::find(homes.begin(), homes.end(), folder) != homes.end()) return;
  if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
}

}  // namespace

void SetListedPageFolders(std::vector<std::string> folders) {
  std::lock_guard<std::mutex> lock(ListedMutex());
  ListedSlot() = std::move(folders);
}

std::vector<std::string> ListedPageFolders() {
  std::lock_guard<std::mutex> lock(ListedMutex());
  return ListedSlot();
}

std::vector<std::string> PageFolders(PageFolderAccess access) {
  std::string home = EnvOrEmpty("HOME");
  if (home.empty() || home[0] != '/') home.clear();
  const std::vector<std::string> homes = Homes(home);
  const auto entries = UserDirEntries(home);
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < kDocumentFolders.size(); ++i) {
    if (access == PageFolderAccess::kWrite && i != kDownloadFolder) continue;
    // An entry naming HOME turns the folder off: its default applies.
    const bool usable = entries[i] && std::find(homes.begin(), homes.end(), ResolvedFolder(*entries[i])) == homes.end();
    if (usable) {
      AddFolder(folders, *entries[i], homes);
    } else if (!home.empty()) {
      AddFolder(folders, home + "/" + std::string(kDocumentFolders[i].homeDefault), homes);
    }
  }
  for (const std::string& listed : ListedPageFolders()) AddFolder(folders, listed, homes);
  return folders;
}

bool InPageFolder(std::string_view realPath, PageFolderAccess access) {
  if (realPath.empty() || realPath[0] != '/') return false;
  for (const std::string& folder : PageFolders(access)) {
    if (PathWithin(realPath, folder)) return true;
  }
  return false;
}

bool PathWithin(std::string_view path, std::string_view folder) {
  if (folder.empty()) return false;
  if (folder == "/") return !path.empty() && path[0] == '/';
  return path.substr(0, folder.size()) == folder && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace platform
