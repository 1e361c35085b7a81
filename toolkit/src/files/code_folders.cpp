#include "files/code_folders.h"

#include <elf.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace toolkit::files {
namespace {

std::string Realpath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

void Add(std::vector<std::string>& folders, const std::string& folder) {
  const std::string resolved = ResolvedAsFarAsExists(folder);
  if (!resolved.empty() && std::find(folders.begin(), folders.end(), resolved) == folders.end()) {
    folders.push_back(resolved);
  }
}

// One search-path entry of an object whose folder is `origin`.
void AddSearchEntry(std::vector<std::string>& folders, std::string entry, const std::string& origin) {
  if (entry.empty()) return;
  for (const std::string_view token : {std::string_view("${ORIGIN}"), std::string_view("$ORIGIN")}) {
    for (size_t at = entry.find(token); at != std::string::npos; at = entry.find(token, at + origin.size())) {
      entry.replace(at, token.size(), origin);
    }
  }
  // $LIB, $PLATFORM and their kin: the folder before the token stands for all.
  const size_t dollar = entry.find('$');
  if (dollar != std::string::npos) entry = FolderOf(entry.substr(0, dollar + 1));
  if (entry.empty()) return;
  if (entry[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return;
    entry = std::string(cwd) + "/" + entry;
  }
  Add(folders, entry);
}

void AddSearchPath(std::vector<std::string>& folders, std::string_view list, const std::vector<std::string>& origins) {
  while (!list.empty()) {
    const size_t colon = list.find(':');
    const std::string entry(list.substr(0, colon));
    for (const std::string& origin : origins) AddSearchEntry(folders, entry, origin);
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
}

// The RUNPATH and RPATH texts of a loaded object, read from its dynamic
// section in memory.
std::vector<std::string_view> SearchPathsOf(const dl_phdr_info* info) {
  std::vector<std::string_view> paths;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
    const auto* dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    ElfW(Addr) strings = 0;
    std::vector<ElfW(Xword)> offsets;
    for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
      if (entry->d_tag == DT_STRTAB) strings = entry->d_un.d_ptr;
      if (entry->d_tag == DT_RUNPATH || entry->d_tag == DT_RPATH) offsets.push_back(entry->d_un.d_val);
    }
    if (strings == 0) continue;
    // The loader relocates the entry in place; an unrelocated one is an offset.
    if (strings < info->dlpi_addr) strings += info->dlpi_addr;
    for (const ElfW(Xword) offset : offsets) paths.emplace_back(reinterpret_cast<const char*>(strings + offset));
  }
  return paths;
}

struct Walk {
  bool countsOnly = false;
  bool counted = false;
  unsigned long long adds = 0;
  unsigned long long subs = 0;
  std::vector<std::string> folders;
};

int Visit(dl_phdr_info* info, size_t, void* data) {
  auto* walk = static_cast<Walk*>(data);
  if (!walk->counted) {
    walk->adds = info->dlpi_adds;
    walk->subs = info->dlpi_subs;
    walk->counted = true;
    if (walk->countsOnly) return 1;
  }
  const char* name = info->dlpi_name;
  std::string path;
  if (name == nullptr || name[0] == '\0') {
    path = Realpath("/proc/self/exe");  // the executable
  } else if (name[0] == '/') {
    path = name;
  }
  if (path.empty()) return 0;  // the vDSO, which no file holds
  std::vector<std::string> origins = {FolderOf(path)};
  const std::string real = FolderOf(Realpath(path));
  if (!real.empty() && real != origins.front()) origins.push_back(real);
  for (const std::string& origin : origins) Add(walk->folders, origin);
  for (const std::string_view searched : SearchPathsOf(info)) AddSearchPath(walk->folders, searched, origins);
  return 0;
}

std::mutex& CacheMutex() {
  static std::mutex mutex;
  return mutex;
}

Walk& Cache() {
  static Walk cache;
  return cache;
}

}  // namespace

std::string ResolvedAsFarAsExists(const std::string& path) {
  if (path.empty() || path[0] != '/') return std::string();
  std::string resolved = Realpath(path);
  if (!resolved.empty()) return resolved;
  // The longest part that exists, then the rest as written.
  std::vector<std::string> rest;
  std::string head = path;
  while (resolved.empty()) {
    while (head.size() > 1 && head.back() == '/') head.pop_back();
    const size_t slash = head.rfind('/');
    rest.push_back(head.substr(slash + 1));
    head = slash == 0 ? std::string("/") : head.substr(0, slash);
    resolved = Realpath(head);
    if (head == "/" && resolved.empty()) return std::string();
  }
  for (auto name = rest.rbegin(); name != rest.rend(); ++name) {
    if (name->empty() || *name == ".") continue;
    if (*name == "..") {
      resolved = FolderOf(resolved);
      continue;
    }
    resolved += (resolved == "/" ? "" : "/") + *name;
  }
  return resolved;
}

LoadedObjectCounts CurrentLoadedObjectCounts() {
  Walk counts;
  counts.countsOnly = true;
  dl_iterate_phdr(&Visit, &counts);
  return LoadedObjectCounts{counts.adds, counts.subs};
}

std::vector<std::string> LoadedCodeFolders() {
  const LoadedObjectCounts counts = CurrentLoadedObjectCounts();
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::lock_guard<std::mutex> lock(CacheMutex());
  Walk& cache = Cache();
  static timespec builtAt{};
  if (!cache.counted || cache.adds != counts.adds || cache.subs != counts.subs || now.tv_sec - builtAt.tv_sec > 1 ||
      (now.tv_sec - builtAt.tv_sec == 1 && now.tv_nsec >= builtAt.tv_nsec)) {
    builtAt = now;
    Walk fresh;
    dl_iterate_phdr(&Visit, &fresh);
    const char* libraryPath = std::getenv("LD_LIBRARY_PATH");
    if (libraryPath != nullptr) AddSearchPath(fresh.folders, libraryPath, {FolderOf(Realpath("/proc/self/exe"))});
    cache = std::move(fresh);
  }
  return cache.folders;
}

}  // namespace toolkit::files
