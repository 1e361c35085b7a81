// The vendor SKF library that a page names, bound to the process-wide SKF
// entry-point table. The path is remembered (wide, as the page sent it) so
// that a request naming another library unloads the first one; one naming
// the same path finds it loaded.
//   BindTokenLibrary: empty path kMissingInput; a path whose ANSI form is
//     not convertible or longer than 259 bytes, or a library that does not
//     load (see toolkit/trusted_library.h for which files are taken),
//     kBadSwitchValue. Paths are never cut short.
//   UnbindTokenLibrary: frees the library and forgets its path.
#pragma once

#include <string>

namespace tokenops {

void BindTokenLibrary(const std::string& utf8Path);
void UnbindTokenLibrary();

}  // namespace tokenops
