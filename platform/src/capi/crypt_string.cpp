// CryptStringToBinaryA for Base64 text, with or without PEM header lines.
#include "platform/capi/crypt_string.h"

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/last_error.h"
#include "platform/win_errors.h"

namespace {

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bare Base64: blanks and line breaks between the characters, "=" fill only at the end.
std::optional<std::vector<BYTE>> DecodeBase64(std::string_view text) {
  std::vector<BYTE> out;
  out.reserve(text.size() / 4 * 3);
  uint32_t group = 0;
  int count = 0;
  int fill = 0;
  for (char c : text) {
    if (IsBlank(c)) continue;
    if (c == '=') {
      if (count < 2 || count + fill >= 4) return std::nullopt;
      ++fill;
      continue;
    }
    int value = Sextet(c);
    if (value < 0 || fill > 0) return std::nullopt;
    group = (group << 6) | static_cast<uint32_t>(value);
    if (++count == 4) {
      out.push_back(static_cast<BYTE>(group >> 16));
      out.push_back(static_cast<BYTE>(group >> 8));
      out.push_back(static_cast<BYTE>(group));
      group = 0;
      count = 0;
    }
  }
  if (count == 0 && fill == 0) return out;
  if (count + fill != 4 && fill != 0) return std::nullopt;
  if (count == 1) return std::nullopt;
  group <<= 6 * (4 - count);
  out.push_back(static_cast<BYTE>(group >> 16));
  if (count == 3) out.push_back(static_cast<BYTE>(group >> 8));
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
