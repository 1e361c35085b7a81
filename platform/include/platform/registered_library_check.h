// The one check of a library that is trusted for the path it is registered
// under (the service's [libraries] list, the machine registry's SKF vendor
// list), which every program of the system that loads such a library asks
// before the loader sees it (sealhost's token and extension libraries,
// keyhold's vendor libraries). A registered path may be loaded only when no
// account but the user (the effective user) and root can change what it
// loads. The path is walked from "/" one component at a time, links followed
// as the kernel follows them (at most 40), and
//  - every folder passed through is owned by root or the user and writable
//    by neither its group nor others; a folder owned by root with the sticky
//    bit (such as /tmp) counts as closed, since no one else may rename or
//    remove the entries of root's or the user's in it;
//  - every entry met on the way, links included, is owned by root or the
//    user;
//  - the path ends at a regular file that its group and others cannot write.
// A refusal is told to the report the host program installed (sealhost logs
// it, bounded in rate); without one it goes nowhere.
#pragma once

#include <string>

namespace platform {

// True when the rules above let the library at `path` (absolute) be loaded;
// otherwise false, with the reason in `why` when given. Reports nothing.
bool OnlyOwnersCanChange(const std::string& path, std::string* why = nullptr);

// Tells the installed report that the registered library at `path` is
// refused for `why`.
void ReportUntrustedLibrary(const std::string& path, const std::string& why);

// Installs the report (nullptr: none). Safe to call from any thread.
using UntrustedLibraryReport = void (*)(const std::string& path, const std::string& why);
void SetUntrustedLibraryReport(UntrustedLibraryReport report);

}  // namespace platform
