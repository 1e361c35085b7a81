// The guard of page-named paths (see toolkit/page_file.h): where an opened
// file or folder really lies, whether it sits on a pseudo file system, and
// whether a page may read or write at a real place.
#pragma once

#include <string>

namespace toolkit::files {

enum class PageAccess { kRead, kWrite };

// The real absolute path of an open descriptor (as the kernel names it);
// empty when it cannot be read or is no path.
std::string RealPathOf(int fd);

// True when the descriptor's file system is one of the kernel's pseudo file
// systems, or the one mounted on /dev; also when fstatfs fails.
bool OnPseudoFileSystem(int fd);

// True when a page may reach `realPath` (an opened file's real path, or a
// new entry's in an opened folder) for `access`.
bool PageMayReach(const std::string& realPath, PageAccess access);

// The program folder kept from pages (resolved when it is set).
void SetProgramFolder(const std::string& folder);

}  // namespace toolkit::files
