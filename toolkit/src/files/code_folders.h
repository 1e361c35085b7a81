// The folders the loader searches for the process's code, or found it in:
// the folder of every object loaded in the process (the executable and
// each library, by the name it was loaded under and by its resolved path),
// every folder their RUNPATH or RPATH names, and every folder of
// LD_LIBRARY_PATH. Entries are read as glibc's loader reads them:
// - RUNPATH and RPATH split at ":", LD_LIBRARY_PATH at ":" and ";";
// - "$ORIGIN" (or "${ORIGIN}") is the object's folder, both as loaded and
//   resolved (for LD_LIBRARY_PATH: the executable's); a folder after
//   another "$" token counts from the component before it;
// - an empty entry (a leading or trailing separator, or two in a row) names
//   the current working folder, and a relative entry lies in it, as it is
//   at the time of the call.
// Where a "$" token other than $ORIGIN ($LIB, $PLATFORM, ...) stands in an
// entry, the folder before it is given as a tree: the loader searches some
// folder below it, which one this code does not tell.
// Each folder is resolved as far as it exists (links followed), the rest of
// its path taken as written.
// The objects' part is worked out again only when the loader's count of
// added or removed objects changed since the last call (dl_iterate_phdr's
// dlpi_adds and dlpi_subs), or when it is a second old (a folder created or
// replaced since then counts), so a request pays one walk to the first object;
// the entries that depend on the working folder, and LD_LIBRARY_PATH, are
// read at each call. Safe to call from any thread.
#pragma once

#include <string>
#include <vector>

namespace toolkit::files {

struct LoaderFolders {
  std::vector<std::string> folders;  // searched directly, never below
  std::vector<std::string> trees;    // some folder below each is searched
};
LoaderFolders LoadedCodeFolders();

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
