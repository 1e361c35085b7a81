#include "platform/code_page_text.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/code_page.h"

namespace platform {
namespace {

// Conversions read their input up to its first zero character.
std::string_view UpToZero(const std::string& text) {
  return std::string_view(text.data(), strnlen(text.data(), text.size()));
}

std::u16string_view UpToZero(const std::u16string& text) {
  size_t end = text.find(u'\0');
  return std::u16string_view(text).substr(0, end == std::u16string::npos ? text.size() : end);
}

bool Convert(UINT from, UINT to, const std::string& in, std::string& out) {
  std::string result;
  if (!ConvertCodePage(from, to, UpToZero(in), result)) return false;
  out = std::move(result);
  return true;
}

}  // namespace

bool AnsiToUtf8(const std::string& in, std::string& out) { return Convert(CP_ACP, CP_UTF8, in, out); }
bool Utf8ToAnsi(const std::string& in, std::string& out) { return Convert(CP_UTF8, CP_ACP, in, out); }

bool Utf8ToGbk(const std::string& in, std::string& out) {
  const std::string_view text = UpToZero(in);
  const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  if (!text.empty() && std::all_of(text.begin(), text.end(), ascii)) {
    out.assign(text);
    return true;
  }
  return Convert(CP_UTF8, CP_GBK, in, out);
}

bool WideToUtf8(const std::u16string& in, std::string& out) {
  std::string result;
  if (!Utf16ToMultiByte(CP_UTF8, UpToZero(in), result)) return false;
  out = std::move(result);
  return true;
}

bool Utf8ToWide(const std::string& in, std::u16string& out) {
  std::u16string result;
  if (!MultiByteToUtf16(CP_UTF8, UpToZero(in), result)) return false;
  out = std::move(result);
  return true;
}

}  // namespace platform
