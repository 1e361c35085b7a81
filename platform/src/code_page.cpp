#include "platform/code_page.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "code_page_names.h"
#include "platform/last_error.h"
#include "platform/win_errors.h"

namespace platform {
namespace {

std::atomic<UINT> g_ansiCodePage{CP_UTF8};

constexpr char16_t kReplacement = 0xFFFD;

void AppendCodePoint(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// UTF-8 to UTF-16; each maximal ill-formed subpart becomes one U+FFFD.
void DecodeUtf8(std::string_view in, std::u16string& out) {
  out.clear();
  out.reserve(in.size());
  size_t i = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    size_t j = i + 1;
    int got = 0;
    while (got < need && j < n) {
      unsigned char c = s[j];
      unsigned char first = got == 0 ? lo : 0x80;
      unsigned char last = got == 0 ? hi : 0xBF;
      if (c < first || c > last) break;
      cp = (cp << 6) | (c & 0x3F);
      ++j;
      ++got;
    }
    if (got == need) {
      AppendCodePoint(out, cp);
    } else {
      out.push_back(kReplacement);
    }
    i = j;
  }
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
void EncodeUtf8(std::u16string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size() * 3);
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t cp = in[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
        in[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
}

class Iconv {
 public:
  // Opens nothing (ok() false) when either name is null.
  Iconv(const char* to, const char* from)
      : cd_(to && from ? iconv_open(to, from) : reinterpret_cast<iconv_t>(-1)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

bool DecodeWithIconv(UINT page, std::string_view in, std::u16string& out) {
  Iconv cd("UTF-16LE", IconvNameOfCodePage(page));
  if (!cd.ok()) return false;
  out.clear();
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char16_t buffer[1024];
  while (srcLeft > 0) {
    char* dst = reinterpret_cast<char*>(buffer);
    size_t dstLeft = sizeof buffer;
    size_t rc = iconv(cd.get(), &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, (sizeof buffer - dstLeft) / sizeof(char16_t));
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    out.push_back(kReplacement);
    if (errno == EINVAL) break;  // incomplete sequence at the end
    ++src;                       // EILSEQ: skip the offending byte
    --srcLeft;
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return true;
}

bool EncodeWithIconv(UINT page, std::u16string_view in, std::string& out) {
  Iconv cd(IconvNameOfCodePage(page), "UTF-16LE");
  if (!cd.ok()) return false;
  out.clear();
  char* src = reinterpret_cast<char*>(const_cast<char16_t*>(in.data()));
  size_t srcLeft = in.size() * sizeof(char16_t);
  char buffer[4096];
  while (srcLeft > 0) {
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    size_t rc = iconv(cd.get(), &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, sizeof buffer - dstLeft);
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // A character the page lacks (or a lone surrogate) becomes "?", written
    // in the page's initial shift state.
    dst = buffer;
    dstLeft = sizeof buffer;
    iconv(cd.get(), nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, sizeof buffer - dstLeft);
    out.push_back('?');
    if (errno == EINVAL || srcLeft < 2) break;
    char16_t unit;
    std::memcpy(&unit, src, sizeof unit);
    size_t skip = 2;
    if (unit >= 0xD800 && unit <= 0xDBFF && srcLeft >= 4) {
      char16_t next;
      std::memcpy(&next, src + 2, sizeof next);
      if (next >= 0xDC00 && next <= 0xDFFF) skip = 4;
    }
    src += skip;
    srcLeft -= skip;
  }
  // Stateful pages (ISO-2022, UTF-7) end back in their initial state.
  char* dst = buffer;
  size_t dstLeft = sizeof buffer;
  if (iconv(cd.get(), nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) return false;
  out.append(buffer, sizeof buffer - dstLeft);
  return true;
}

}  // namespace

UINT AnsiCodePage() { return g_ansiCodePage.load(); }
void SetAnsiCodePage(UINT codePage) { g_ansiCodePage.store(codePage == CP_ACP ? CP_UTF8 : codePage); }

UINT ResolveCodePage(UINT codePage) {
  return (codePage == CP_ACP || codePage == CP_OEMCP) ? AnsiCodePage() : codePage;
}

bool IsCodePageSupported(UINT codePage) {
  UINT page = ResolveCodePage(codePage);
  if (page == CP_UTF8) return true;
  Iconv cd("UTF-16LE", IconvNameOfCodePage(page));
  return cd.ok();
}

bool MultiByteToUtf16(UINT codePage, std::string_view in, std::u16string& out) {
  UINT page = ResolveCodePage(codePage);
  std::u16string result;
  if (page == CP_UTF8) {
    DecodeUtf8(in, result);
  } else if (!DecodeWithIconv(page, in, result)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  out.swap(result);
  return true;
}

bool Utf16ToMultiByte(UINT codePage, std::u16string_view in, std::string& out) {
  UINT page = ResolveCodePage(codePage);
  std::string result;
  if (page == CP_UTF8) {
    EncodeUtf8(in, result);
  } else if (!EncodeWithIconv(page, in, result)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  out.swap(result);
  return true;
}

bool ConvertCodePage(UINT fromPage, UINT toPage, std::string_view in, std::string& out) {
  std::u16string wide;
  return MultiByteToUtf16(fromPage, in, wide) && Utf16ToMultiByte(toPage, wide, out);
}

}  // namespace platform

namespace {

template <typename Unit>
int CopyOut(const std::basic_string<Unit>& converted, Unit* out, int outSize) {
  if (converted.size() > static_cast<size_t>(INT32_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int length = static_cast<int>(converted.size());
  if (outSize == 0) return length;
  if (!out || outSize < length) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, converted.data(), converted.size() * sizeof(Unit));
  return length;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD /*flags*/, const char* in, int inLength,
                        char16_t* out, int outSize) {
  if (!in || inLength == 0 || inLength < -1 || outSize < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t length = inLength == -1 ? std::strlen(in) + 1 : static_cast<size_t>(inLength);
  std::u16string converted;
  if (!platform::MultiByteToUtf16(codePage, std::string_view(in, length), converted)) return 0;
  return CopyOut(converted, out, outSize);
}

int WideCharToMultiByte(UINT codePage, DWORD /*flags*/, const char16_t* in, int inLength,
                        char* out, int outSize, const char* /*defaultChar*/, BOOL* usedDefault) {
  if (!in || inLength == 0 || inLength < -1 || outSize < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t length = inLength == -1 ? std::char_traits<char16_t>::length(in) + 1
                                 : static_cast<size_t>(inLength);
  std::string converted;
  if (!platform::Utf16ToMultiByte(codePage, std::u16string_view(in, length), converted)) return 0;
  if (usedDefault) *usedDefault = FALSE;
  return CopyOut(converted, out, outSize);
}
