// Where extension libraries come from.
//
// The install folder is the text value "Path" of HKLM
// "SOFTWARE\CorvaneKWPNSignQDX" (else of "SOFTWARE\WOW6432Node\CorvaneKWPNSignQDX")
// in the registry stand-in: the first read that succeeds and fits 1,023
// bytes; an empty value means no folder.
//
// Two rules for turning a library name into a path to load:
// - for a command handed to RunTXT by another program, a name without "/" is
//   taken inside the install folder when there is one, and anything else is
//   loaded as given (a bare name through the loader's search order);
// - for a page, only a regular file whose canonical absolute path lies inside
//   the install folder: a bare or relative name is taken inside the folder,
//   an absolute one must resolve into it; links are resolved before the check.
//   The install folder as registered, links and all, and the library's way
//   through it must pass through no folder that pages may write
//   (platform/registered_library_check.h: OutsidePageWriteFolders, a refusal
//   reported there), and the library must then also pass the one check of
//   every library that a request names (toolkit/trusted_library.h).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/module.h"

namespace extension {

std::optional<std::string> InstallFolder();

std::string ProgramLibraryPath(const std::string& name);

// The canonical path a page may load for `name`, or nothing.
std::optional<std::string> PageLibraryPath(const std::string& name);

// Loads the library a page names by the page's rule; nullptr when refused
// or not loaded.
std::unique_ptr<platform::Module> LoadPageLibrary(const std::string& name);

}  // namespace extension
