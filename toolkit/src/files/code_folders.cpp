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

// One search-path entry with its $ORIGIN expanded: a folder, or (after
// another "$" token) the folder before the token as a tree. Its path is
// absolute, relative, or empty (the working folder).
struct SearchEntry {
  std::string path;
  bool tree = false;
  bool operator==(const SearchEntry&) const = default;
};

SearchEntry Expanded(std::string entry, const std::string& origin) {
  for (const std::string_view token : {std::string_view("${ORIGIN}"), std::string_view("$ORIGIN")}) {
    for (size_t at = entry.find(token); at != std::string::npos; at = entry.find(token, at + origin.size())) {
      entry.replace(at, token.size(), origin);
    }
  }
  // $LIB, $PLATFORM and their kin: the folder before the token stands for
  // every folder below it.
  const size_t dollar = entry.find('$');
  if (dollar == std::string::npos) return {std::move(entry), false};
  const size_t slash = entry.rfind('/', dollar);
  if (slash == std::string::npos) return {std::string(), true};
  return {slash == 0 ? std::string("/") : entry.substr(0, slash), true};
}

void Add(LoaderFolders& into, const SearchEntry& entry) {
  std::vector<std::string>& list = entry.tree ? into.trees : into.folders;
  std::string resolved = ResolvedAsFarAsExists(entry.path);
  if (!resolved.empty() && std::find(list.begin(), list.end(), resolved) == list.end()) {
    list.push_back(std::move(resolved));
  }
}

// The current working folder, as the kernel names it; empty when it cannot
// be read (it was removed, or its path is too long).
std::string WorkingFolder() {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr || cwd[0] != '/') return std::string();
  return cwd;
}

// A relative or empty entry, in the working folder `cwd`.
void AddRelative(LoaderFolders& into, const SearchEntry& entry, const std::string& cwd) {
  if (cwd.empty()) return;
  Add(into, {entry.path.empty() ? cwd : cwd + "/" + entry.path, entry.tree});
}

// The entries of a search path split at any of `separators`; an empty text
// between them is an entry too.
std::vector<std::string> Entries(std::string_view list, std::string_view separators) {
  std::vector<std::string> entries;
  for (;;) {
    const size_t end = list.find_first_of(separators);
    entries.emplace_back(list.substr(0, end));
    if (end == std::string_view::npos) return entries;
    list.remove_prefix(end + 1);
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
  LoaderFolders folders;                  // absolute, resolved
  std::vector<SearchEntry> relative;      // read against the working folder at each call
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
  for (const std::string& origin : origins) Add(walk->folders, {origin, false});
  for (const std::string_view searched : SearchPathsOf(info)) {
    for (const std::string& text : Entries(searched, ":")) {
      for (const std::string& origin : origins) {
        SearchEntry entry = Expanded(text, origin);
        if (!entry.path.empty() && entry.path[0] == '/') {
          Add(walk->folders, entry);
        } else if (std::find(walk->relative.begin(), walk->relative.end(), entry) == walk->relative.end()) {
          walk->relative.push_back(std::move(entry));
        }
      }
    }
  }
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

LoaderFolders LoadedCodeFolders() {
  const LoadedObjectCounts counts = CurrentLoadedObjectCounts();
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  LoaderFolders folders;
  std::vector<SearchEntry> relative;
  {
    std::lock_guard<std::mutex> lock(CacheMutex());
    Walk& cache = Cache();
    static timespec builtAt{};
    if (!cache.counted || cache.adds != counts.adds || cache.subs != counts.subs || now.tv_sec - builtAt.tv_sec > 1 ||
        (now.tv_sec - builtAt.tv_sec == 1 && now.tv_nsec >= builtAt.tv_nsec)) {
      builtAt = now;
      Walk fresh;
      dl_iterate_phdr(&Visit, &fresh);
      cache = std::move(fresh);
    }
    folders = cache.folders;
    relative = cache.relative;
  }
  const std::string cwd = WorkingFolder();
  for (const SearchEntry& entry : relative) AddRelative(folders, entry, cwd);
  const char* libraryPath = std::getenv("LD_LIBRARY_PATH");
  if (libraryPath != nullptr) {
    const std::string executableFolder = FolderOf(Realpath("/proc/self/exe"));
    for (const std::string& text : Entries(libraryPath, ":;")) {
      const SearchEntry entry = Expanded(text, executableFolder);
      if (!entry.path.empty() && entry.path[0] == '/') {
        Add(folders, entry);
      } else {
        AddRelative(folders, entry, cwd);
      }
    }
  }
  return folders;
}

}  // namespace toolkit::files
