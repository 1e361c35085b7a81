// The one check that every library a request names (a vendor SKF library, a
// PKCS#11 module, an extension library) passes before anything is loaded.
// The path must be absolute; it is resolved (links and ".." followed) and the
// resolved path must name a regular file outside the service's cache folder
// (where pages can make files appear) that is either
//  - installed by root in a system library folder: under /usr, /lib, /lib32,
//    /lib64, /libx32 or /opt, the file and every folder up to "/" owned by
//    root and writable by neither group nor others (so a sticky, world-
//    writable folder such as /tmp never counts), and outside the folders
//    that pages may write (platform/page_folders.h: a service that runs as
//    root writes root's files there), or
//  - registered by path: a vendor library of the machine registry's SKF
//    vendor list (platform/skf_vendor_registry.h) or an entry of the
//    service's list of libraries (the INI section [libraries]), whose
//    registered path only the user and root can change and that passes
//    through no folder pages may write
//    (platform/registered_library_check.h; a refused registration is
//    reported there, once for each refusal).
// Anything else is refused with nothing loaded. A library trusted only for
// being installed by root (not registered) is loaded only when its file's
// dynamic symbol table, read before anything is loaded
// (platform/elf_exports.h), exports the entry points the request needs, so
// that naming a root-installed library of another kind (a sanitizer runtime,
// any library with constructors) runs none of its code. Registered libraries
// load as they are. Symbols are then taken only from the library itself
// (platform::Module checks them with dladdr).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/module.h"

namespace toolkit {

// The folder whose files a page can plant: <roaming application data>/cache.
std::string ServiceCacheDir();

// The service's list of registered libraries (absolute paths), set once at
// start-up; empty by default.
void SetRegisteredLibraries(std::vector<std::string> paths);

// The resolved path of `path` when the rules above trust it; nothing
// otherwise, with the reason in `why` when given.
std::optional<std::string> TrustedLibraryPath(const std::string& path, std::string* why = nullptr);

// The entry points a request needs of a library: each group is met when the
// library exports a function of one of its names. An empty list asks
// nothing.
using EntryPoints = std::vector<std::vector<std::string_view>>;

// Loads `path` when TrustedLibraryPath trusts it and, unless it is
// registered, its file exports every entry point of `needed`; nullptr (with
// the reason in `error` when given, ERROR_MOD_NOT_FOUND as the last error)
// otherwise.
std::unique_ptr<platform::Module> LoadTrustedLibrary(const std::string& path, const EntryPoints& needed,
                                                     std::string* error = nullptr);

// True when `realPath` (a resolved path; the file need not exist) names a
// registered library or lies directly in a registered library's folder. A
// registered path is compared through its resolved folder, and through its
// resolved self when it exists: a page that could write there could plant a
// library that is trusted by path.
bool InRegisteredLibraryFolder(const std::string& realPath);

}  // namespace toolkit
