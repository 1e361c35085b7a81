// CryptStringToBinaryA for Base64 text, with or without PEM header lines.
#include "platform/capi/crypt_string.h"

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/base64_decode.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"

namespace {

// Bare Base64: blanks and line breaks between the characters, "=" fill only at the end.
std::optional<std::vector<BYTE>> DecodeBase64(std::string_view text) {
  std::vector<BYTE> out(text.size() / 4 * 3 + 3);
  const platform::Base64Decoded decoded =
      platform::DecodeBase64Into(text, out.data(), false, platform::Base64Reading::kStrict);
  if (decoded.status != platform::Base64Status::kOk) return std::nullopt;
  out.resize(decoded.size);
  return out;
}

// The text between a "-----BEGIN ...-----" line and its "-----END ...-----" line.
std::optional<std::string_view> BetweenHeaders(std::string_view text) {
  size_t begin = text.find("-----BEGIN ");
  if (begin == std::string_view::npos) return std::nullopt;
  size_t lineEnd = text.find('\n', begin);
  if (lineEnd == std::string_view::npos) return std::nullopt;
  size_t end = text.find("-----END ", lineEnd);
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(lineEnd + 1, end - lineEnd - 1);
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

extern "C" BOOL CryptStringToBinaryA(LPCSTR pszString, DWORD cchString, DWORD dwFlags, BYTE* pbBinary,
                                     DWORD* pcbBinary, DWORD* pdwSkip, DWORD* pdwFlags) {
  if (!pszString || !pcbBinary) return Fail(ERROR_INVALID_PARAMETER);
  std::string_view text(pszString, cchString ? cchString : std::strlen(pszString));
  std::optional<std::vector<BYTE>> bytes;
  DWORD found = dwFlags;
  switch (dwFlags) {
    case CRYPT_STRING_BASE64:
      bytes = DecodeBase64(text);
      break;
    case CRYPT_STRING_BASE64HEADER:
      if (auto inner = BetweenHeaders(text)) bytes = DecodeBase64(*inner);
      break;
    case CRYPT_STRING_BASE64_ANY:
      if (auto inner = BetweenHeaders(text)) {
        bytes = DecodeBase64(*inner);
        found = CRYPT_STRING_BASE64HEADER;
      } else {
        bytes = DecodeBase64(text);
        found = CRYPT_STRING_BASE64;
      }
      break;
    default:
      return Fail(ERROR_INVALID_PARAMETER);
  }
  if (!bytes || bytes->empty()) return Fail(ERROR_INVALID_DATA);
  DWORD size = static_cast<DWORD>(bytes->size());
  if (pdwSkip) *pdwSkip = 0;
  if (pdwFlags) *pdwFlags = found;
  if (!pbBinary) {
    *pcbBinary = size;
    return TRUE;
  }
  if (*pcbBinary < size) {
    *pcbBinary = size;
    return Fail(ERROR_MORE_DATA);
  }
  std::memcpy(pbBinary, bytes->data(), size);
  *pcbBinary = size;
  return TRUE;
}
