// The guard of page-named paths (see toolkit/page_file.h): where an opened
// file or folder really lies, whether it sits on a pseudo file system, and
// whether a page may read or write at a real place.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "toolkit/page_file.h"

namespace toolkit::files {

enum class PageAccess { kRead, kWrite };

// The real absolute path of an open descriptor (as the kernel names it);
// empty when it cannot be read or is no path.
std::string RealPathOf(int fd);

// True when the descriptor's file system is one of the kernel's pseudo file
// systems, or the one mounted on /dev (looked up once a second); also when
// fstatfs fails. `known`, when given, is the descriptor's fstat already made.
bool OnPseudoFileSystem(int fd, const struct stat* known = nullptr);

// The system's own private places, resolved (see toolkit/page_file.h):
// - wholes: private with all they hold, to read and to write;
// - loaderFolders: folders the loader searches; no new entry is made
//   directly in one, and what lies in it or below it is read as anywhere;
// - loaderTrees: folders below which the loader searches some folder (a
//   search-path entry with a "$" token); no new entry anywhere below.
struct PrivatePlaces {
  std::vector<std::string> wholes;
  std::vector<std::string> loaderFolders;
  std::vector<std::string> loaderTrees;
};

// Works the private places out as they stand now (see the .cpp for what
// they follow).
PrivatePlaces ComputePrivatePlaces();

// True when `realPath` (an opened file's real path, or a new entry's in an
// opened folder) may be reached for `access` by a path from `source`. A
// refused path is told to the installed refusal report with the rule that
// refused it.
bool PageMayReach(const std::string& realPath, PageAccess access, PathSource source);

// The program folder kept from pages (resolved when it is set).
void SetProgramFolder(const std::string& folder);

// The whole private place that `folder` (resolved as far as it exists) lies
// in or holds, else a loader folder equal to it or a loader tree it lies
// in; kind kNone when none.
GuardedPlace PrivatePlaceMeeting(const std::string& folder);

// The private place that holds the page folder `folder` for `access`: a
// whole place it lies in, and for writing also a loader folder equal to it
// or a loader tree it lies in; kind kNone when none.
GuardedPlace PrivatePlaceHolding(const std::string& folder, PageAccess access);

void SetRefusalReport(PagePathRefusalReport report);

// Tells the installed refusal report (if any) that `realPath` was refused
// by `rule`; `where` as PagePathRefusal has it.
void ReportRefusal(const std::string& realPath, PageAccess access, PathSource source, PathRefusalRule rule,
                   const std::string& where);

}  // namespace toolkit::files
