// Windows error and status values the stand-ins report. Values are the
// published ones so that texts and logs read as they would on Windows.
// The CryptoAPI and CSP results are in crypt_errors.h, included here; a
// component that also sees the HRESULT names of oleauto.h (E_FAIL and its
// kin, typed there as HRESULT) includes that header alone.
#pragma once

#include "platform/crypt_errors.h"
#include "platform/win_types.h"

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr DWORD ERROR_CANCELLED = 1223;
constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_BADKEY = 1010;
constexpr DWORD ERROR_CANTREAD = 1012;
constexpr DWORD ERROR_CANTWRITE = 1013;
constexpr DWORD ERROR_FILE_TOO_LARGE = 223;

// General results, as last errors.
constexpr DWORD E_INVALIDARG = 0x80070057u;
constexpr DWORD E_OUTOFMEMORY = 0x8007000Eu;
constexpr DWORD E_FAIL = 0x80004005u;
constexpr DWORD E_NOTIMPL = 0x80004001u;
constexpr DWORD E_POINTER = 0x80004003u;
