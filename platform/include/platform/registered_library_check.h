// The one check of a library that is trusted for the path it is registered
// under (the service's [libraries] list, the machine registry's SKF vendor
// list, the extension install folder), which every program of the system
// that loads such a library asks before the loader sees it (sealhost's token
// and extension libraries, keyhold's vendor libraries). A registered path may
// be loaded only when no account but the user (the effective user) and root
// can change what it loads, and no web page can either. The path is walked
// from "/" one component at a time, links followed as the kernel follows
// them (at most 40), and
//  - every folder passed through is owned by root or the user and writable
//    by neither its group nor others; a folder owned by root with the sticky
//    bit (such as /tmp) counts as closed, since no one else may rename or
//    remove the entries of root's or the user's in it;
//  - every entry met on the way, links included, is owned by root or the
//    user;
//  - no entry met on the way (each folder passed, each link, the file) is or
//    lies in a folder that pages may write (platform/page_folders.h: the
//    download folder and the listed page folders, as they are at the call),
//    each judged by where it lies itself with every link before it
//    resolved: a link that lies in the download folder counts as lying
//    there wherever it points, and a link elsewhere whose target lies there
//    is refused at the target;
//  - the path ends at a regular file that its group and others cannot write.
// A refusal is told to the report the host program installed (sealhost logs
// it, bounded in rate); without one it goes nowhere.
#pragma once

#include <string>

namespace platform {

// True when the rules above let the library at `path` (absolute) be loaded;
// otherwise false, with the reason in `why` when given. Reports nothing.
bool OnlyOwnersCanChange(const std::string& path, std::string* why = nullptr);

// The same walk with the page-folder rule alone, for a library trusted
// otherwise (one root installed): true when `path` (absolute) ends at a
// regular file and nothing on the way lies in a folder that pages may
// write; otherwise false, with the reason in `why` when given.
bool OutsidePageWriteFolders(const std::string& path, std::string* why = nullptr);

// Tells the installed report that the registered library at `path` is
// refused for `why`.
void ReportUntrustedLibrary(const std::string& path, const std::string& why);

// Installs the report (nullptr: none). Safe to call from any thread.
using UntrustedLibraryReport = void (*)(const std::string& path, const std::string& why);
void SetUntrustedLibraryReport(UntrustedLibraryReport report);

}  // namespace platform
