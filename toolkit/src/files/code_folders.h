// The folders the program's own code comes from, which pages never reach:
// the folder of every object loaded in the process (the executable and each
// library, by the name it was loaded under and by its resolved path), every
// folder their RUNPATH or RPATH names ($ORIGIN expanded both ways; a folder
// after another "$" token counts from the component before it), and the
// folders of LD_LIBRARY_PATH. Each folder is resolved as far as it exists
// (links followed), the rest of its path taken as written.
// The list is worked out again only when the loader's count of added or
// removed objects changed since the last call (dl_iterate_phdr's
// dlpi_adds and dlpi_subs), or when it is a second old (a folder created
// or replaced since then counts), so a request pays one walk to the first
// object. Safe to call from any thread.
#pragma once

#include <string>
#include <vector>

namespace toolkit::files {

std::vector<std::string> LoadedCodeFolders();

// The loader's counts of objects added and removed so far: when they stand,
// no object came or went.
struct LoadedObjectCounts {
  unsigned long long adds = 0;
  unsigned long long subs = 0;
};
LoadedObjectCounts CurrentLoadedObjectCounts();

// `path` (absolute) resolved as far as it exists, links followed, with the
// rest appended component by component ("." dropped, ".." taking one off);
// empty when `path` is not absolute.
std::string ResolvedAsFarAsExists(const std::string& path);

}  // namespace toolkit::files
