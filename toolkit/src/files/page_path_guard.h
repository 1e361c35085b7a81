// The guard of page-named paths (see toolkit/page_file.h): where an opened
// file or folder really lies, whether it sits on a pseudo file system, and
// whether a page may read or write at a real place.
#pragma once

#include <sys/stat.h>

#include <string>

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

// True when `realPath` (an opened file's real path, or a new entry's in an
// opened folder) may be reached for `access` by a path from `source`. A
// page's path that passes every other rule but lies outside the page
// folders is told to the installed refusal report.
bool PageMayReach(const std::string& realPath, PageAccess access, PathSource source);

// The program folder kept from pages (resolved when it is set).
void SetProgramFolder(const std::string& folder);

// The private place that `folder` (resolved as far as it exists) lies in
// or holds; empty when none.
std::string PrivatePlaceMeeting(const std::string& folder);

void SetRefusalReport(PagePathRefusalReport report);

}  // namespace toolkit::files
