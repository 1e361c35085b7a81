// Code-page conversions with the semantics of MultiByteToWideChar and
// WideCharToMultiByte without flags: conversion goes through UTF-16; invalid
// input becomes U+FFFD; characters the target page lacks become "?".
// UTF-8 (65001) is converted by our own code; other pages through iconv,
// by the iconv name of each Windows page number (20866 "KOI8-R", 50220
// "ISO-2022-JP", 37 "IBM037", ...). A page without an iconv counterpart, and
// UTF-16 (1200, 1201), makes the conversion fail (ERROR_INVALID_PARAMETER).
// CP_ACP names the process-wide ANSI code page: 65001 unless changed.
#pragma once

#include <string>
#include <string_view>

#include "platform/win_types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_GBK = 936;
constexpr UINT CP_GB18030 = 54936;
constexpr UINT CP_UTF8 = 65001;

namespace platform {

UINT AnsiCodePage();
void SetAnsiCodePage(UINT codePage);
// CP_ACP and CP_OEMCP resolve to the ANSI page; others stay as given.
UINT ResolveCodePage(UINT codePage);
bool IsCodePageSupported(UINT codePage);

// Whole-text conversions; false (output untouched) when the page is unknown.
bool MultiByteToUtf16(UINT codePage, std::string_view in, std::u16string& out);
bool Utf16ToMultiByte(UINT codePage, std::u16string_view in, std::string& out);
// Convenience: text in one page to another, through UTF-16.
bool ConvertCodePage(UINT fromPage, UINT toPage, std::string_view in, std::string& out);

}  // namespace platform

// Windows-shaped calls: an input length of -1 means NUL-terminated (the
// terminator is converted too); an output size of 0 asks for the size.
// Returns the number of units written (or needed), 0 on failure with the
// last error set (ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER).
extern "C" {
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* in, int inLength,
                        char16_t* out, int outSize);
int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* in, int inLength,
                        char* out, int outSize, const char* defaultChar, BOOL* usedDefault);
}  // extern "C"
