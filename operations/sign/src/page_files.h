// Files that a page names: its UTF-8 path in the ANSI code page (as the
// toolkit's file functions take it), and the open-file dialog that picks one
// when the page names none (see platform/file_dialog.h: without a desktop
// the dialog is cancelled unless a dialog command is configured).
#pragma once

#include <string>

namespace signops {

// The path in the ANSI code page; a path that cannot be converted stays as
// the page sent it (the file system then decides).
std::string AnsiPathOf(const std::string& utf8Path);

// The ANSI path of the file the user chose in the open-file dialog; empty
// when the dialog was cancelled.
std::string AskForFileToOpen();

}  // namespace signops
