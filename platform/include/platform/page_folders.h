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
// followed); HOME itself (and the account's home) and "/" never count.
// Everything follows HOME and the XDG variables at each call.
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

// The resolved page folders for `access`, each once.
std::vector<std::string> PageFolders(PageFolderAccess access);

// True when `realPath` (a resolved absolute path; the entry need not exist)
// is one of the page folders for `access` or lies inside one.
bool InPageFolder(std::string_view realPath, PageFolderAccess access);

// True when `path` is `folder` or lies inside it (both resolved, with
// single slashes and no trailing one).
bool PathWithin(std::string_view path, std::string_view folder);

}  // namespace platform
