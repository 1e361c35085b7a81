// The open-file dialog that picks the file when a page names none (see
// platform/file_dialog.h: without a desktop the dialog is cancelled unless a
// dialog command is configured). Paths that a page names go through
// toolkit/page_file.h.
#pragma once

#include <string>

namespace signops {

// The ANSI path of the file the user chose in the open-file dialog; empty
// when the dialog was cancelled.
std::string AskForFileToOpen();

}  // namespace signops
