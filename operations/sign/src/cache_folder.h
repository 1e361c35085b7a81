// The cache folder of the form-file operations: the roaming application-data
// folder's "cache" (mode 0700), where opening a sealed form writes the
// form's files (mode 0600) and from where a page moves one out. Every step
// works on the folder's open descriptor and never follows a link: a link
// planted in the folder is removed, never written through, and nothing
// outside the folder is replaced. Names are bare file names (in the ANSI
// code page; the file system sees them as UTF-8). Failures throw
// corvane::Failure with kFileNotSaved.
#pragma once

#include <string>
#include <string_view>

#include "corvane/go_on.h"
#include "toolkit/bytes.h"
#include "toolkit/page_file.h"

namespace signops {

// Not empty, not "." or "..", without "\", "/", ":" or NUL.
bool IsBareFileName(std::string_view name);

class CacheFolder {
 public:
  // The folder at `path`, created when missing (with its parents, 0700). An
  // empty path (no application-data folder), a link or anything that is not
  // a folder fails.
  static CacheFolder Open(const std::string& path);

  // Removes the regular files and links directly in the folder (a link, not
  // what it points to); sub-folders and anything else stay. Failures are
  // ignored.
  void Clear();

  // Writes `data` as a new file `name` in the folder, in place of a file or
  // link of that name; a partly written file is removed.
  void WriteFile(const std::string& name, toolkit::ByteView data);

  // Moves the regular file `name` out of the folder, as a file of mode 0600,
  // to the absolute path `target` that the page-file guard lets a page write
  // (toolkit/page_file.h), and never replaces what exists there: a rename
  // that refuses to replace, else a hard link and unlink, and across file
  // systems a copy into a newly created target (removed again when the copy
  // fails or `goOn`, asked between its steps, abandons it). Every step works
  // in the target's opened folder.
  void MoveOut(const std::string& name, const std::string& target, corvane::GoOnCheck& goOn);

 private:
  explicit CacheFolder(toolkit::FileHandle folder) : folder_(std::move(folder)) {}
  toolkit::FileHandle folder_;
};

}  // namespace signops
