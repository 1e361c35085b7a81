// CryptStringToBinaryA of the CryptoAPI stand-in, for Base64 text:
// CRYPT_STRING_BASE64 (bare Base64, line breaks and blanks allowed),
// CRYPT_STRING_BASE64HEADER (between "-----BEGIN ...-----" and "-----END
// ...-----" lines) and CRYPT_STRING_BASE64_ANY (either). A null pbBinary asks
// for the size; a buffer too small fails with ERROR_MORE_DATA and the size.
// Text that is not Base64 fails with ERROR_INVALID_DATA. cchString 0 means
// NUL-terminated.
#pragma once

#include "platform/capi/capi_types.h"

constexpr DWORD CRYPT_STRING_BASE64HEADER = 0x00000000;
constexpr DWORD CRYPT_STRING_BASE64 = 0x00000001;
constexpr DWORD CRYPT_STRING_BASE64_ANY = 0x00000006;

extern "C" {

BOOL CryptStringToBinaryA(LPCSTR pszString, DWORD cchString, DWORD dwFlags, BYTE* pbBinary,
                          DWORD* pcbBinary, DWORD* pdwSkip, DWORD* pdwFlags);

}  // extern "C"
