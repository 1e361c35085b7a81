// The page folders: the only folders whose files a web page may name by
// path. Pages read files inside the read folders and create new files only
// inside the write folders:
//   read   the user's document folders, as the XDG user-dirs conventions
//          name them: XDG_DESKTOP_DIR, XDG_DOCUMENTS_DIR, XDG_DOWNLOAD_DIR,
//          XDG_MUSIC_DIR, XDG_PICTURES_DIR and XDG_VIDEOS_DIR of
//          ${XDG_CONFIG_HOME:-$HOME/.config}/user-dirs.dirs, each else
//          Desktop, Documents, Downloads, Music, Pictures or Videos under HOME;
//   write  the download folder alone (XDG_DOWNLOAD_DIR, else ~/Downloads),
//          where a browser already lets any page save a file;
//   both   the folders listed in the settings ([pagefolders]), as the host
//          program hands them over (it leaves out, and reports, those it
//          must keep from pages).
// A user-dirs.dirs line is NAME="$HOME/rest" or NAME="/absolute" (a "\"
// keeps the next character as it stands; "#" lines are comments); an entry
// that names HOME itself counts as unset (that is how xdg-user-dirs turns a
// folder off), so its default under HOME applies. The file is read up to
// kMaxUserDirsBytes.
// Only folders that exist count, each by its resolved path (links
// followed), and only those that PageFolderProblem finds nothing against:
// not "/", the user's own (owned by the service's effective uid, so root's
// folders for a service run as root), holding no home of the password
// database nor HOME, and (a user-dirs entry or a listed folder) meeting
// none of the host program's private places. A user-dirs entry so left out
// gives way to its default under HOME (held to the same rules but the
// private places', which the path guard keeps pages out of at each path);
// a listed folder or a default so left out is dropped. Each folder left out is told once to the installed report (again
// only after the reason went away and came back), not at each request.
//
// The sets are worked out once and kept. They are worked out again when HOME
// or XDG_CONFIG_HOME changes (compared as texts), when the user-dirs file
// changes (its stat, one per check), when the listed folders or the private
// place check are set, when a path is outside the kept sets (a folder may
// have appeared), and otherwise once they are a second old, so a folder
// created, replaced or given away after start counts as it is within about
// a second. Checking a path costs string comparisons with the kept folders,
// whatever their number. Safe to call from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class PageFolderAccess { kRead, kWrite };

inline constexpr std::size_t kMaxUserDirsBytes = 64 * 1024;

// The folders listed in the settings (absolute paths), set once at
// start-up; none by default.
void SetListedPageFolders(std::vector<std::string> folders);
std::vector<std::string> ListedPageFolders();

// The resolved page folders for `access`, each once, worked out afresh.
std::vector<std::string> PageFolders(PageFolderAccess access);

// The host program's check of a folder (as written, resolved as far as it
// exists) against its own private places: the place that the folder lies in
// or holds, empty when none. nullptr (the default): no such places.
using PrivatePlaceCheck = std::string (*)(const std::string& folder);
void SetPrivatePlaceCheck(PrivatePlaceCheck check);

// Why `folder` (as written) may not be a page folder, in words; empty when
// it may. The one judge of every candidate: "/", not absolute, another
// owner's, holding a home, meeting a private place. A folder that does not
// exist is judged by "/", its form and the private places alone.
std::string PageFolderProblem(const std::string& folder);

// Told one line for each folder left out (see above); nullptr: none.
using LeftOutFolderReport = void (*)(const std::string& line);
void SetLeftOutFolderReport(LeftOutFolderReport report);

// True when `realPath` (a resolved absolute path; the entry need not exist)
// is one of the page folders for `access` or lies inside one.
bool InPageFolder(std::string_view realPath, PageFolderAccess access);

// True when `path` is `folder` or lies inside it (both resolved, with
// single slashes and no trailing one).
bool PathWithin(std::string_view path, std::string_view folder);

}  // namespace platform
