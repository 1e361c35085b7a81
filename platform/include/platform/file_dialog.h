// The save-file and open-file dialog stand-ins. There is no interactive desktop: the
// dialog runs the command in the environment setting CORVANE_FILE_DIALOG
// (through /bin/sh, for example "zenity --file-selection --save") and takes
// the first line it prints as the chosen path; without the setting, or when
// the command fails or prints nothing, the dialog counts as cancelled. The
// command learns what is asked from CORVANE_FILE_DIALOG_FILTER (the filter
// pattern, e.g. "*.pfx") and CORVANE_FILE_DIALOG_TITLE (the filter's name).
// Saving, a path without an extension gets the default extension; opening
// with OFN_FILEMUSTEXIST, a path that names nothing counts as cancelled. The
// command's output is read up to 4 KiB.
//
// A file chosen in the save dialog is created through the host program's
// guard of named paths (sealhost installs toolkit::CreateFileChosenByUser:
// the user's choice stands wherever it lies, outside the system's private
// places, and never replaces what is there). Without an installed creator
// no chosen file is created.
#pragma once

#include <string>

#include "platform/win_types.h"

constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_EXPLORER = 0x00080000;

// The fields of the dialog's description that this stand-in reads.
struct OPENFILENAMEW {
  DWORD lStructSize;
  void* hwndOwner;
  LPCWSTR lpstrFilter;  // pairs of NUL-terminated name and pattern, ended by an empty name
  LPWSTR lpstrFile;     // in: initial name; out: the chosen path
  DWORD nMaxFile;       // characters of lpstrFile, its NUL included
  LPCWSTR lpstrDefExt;
  DWORD Flags;
};

extern "C" {

// TRUE with the path in lpstrFile when one was chosen; FALSE when cancelled
// (CommDlgExtendedError 0) or when the path does not fit (FNERR_BUFFERTOOSMALL).
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn);
BOOL GetOpenFileNameW(OPENFILENAMEW* ofn);
DWORD CommDlgExtendedError();

}  // extern "C"

constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

namespace platform {

// Creates a new file at the UTF-8 path the user chose, mode 0600, and
// returns its descriptor open for writing (the caller closes it); -1 when
// refused or not created. Safe to call from any thread.
using ChosenFileCreator = int (*)(const std::string& utf8Path);
void SetChosenFileCreator(ChosenFileCreator creator);
int CreateChosenFile(const std::string& utf8Path);

}  // namespace platform
