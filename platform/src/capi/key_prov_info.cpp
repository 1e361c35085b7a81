// CRYPT_KEY_PROV_INFO kept as bytes: little-endian DWORDs and UTF-16LE
// names, so it can be stored in a properties file and handed back to a
// caller as one self-contained block.
//   provType flags keySpec | name(container) | name(provider) | count | params
//   name: DWORD length in characters (0xFFFFFFFF for none), characters
//   param: dwParam dwFlags cbData bytes
#include <cstring>
#include <string>

#include "capi_internal.h"
#include "platform/little_endian.h"

namespace capi::internal {
namespace {

constexpr DWORD kNone = 0xFFFFFFFFu;
constexpr size_t kMaxNameChars = 4096;
constexpr DWORD kMaxParams = 64;
constexpr DWORD kMaxParamBytes = 65536;

struct Cursor {
  const std::vector<BYTE>& bytes;
  size_t pos = 0;
  bool Dword(DWORD& value) { return platform::TakeLe32(bytes, pos, value); }
  bool Span(size_t length, const BYTE*& out) {
    if (bytes.size() - pos < length) return false;
    out = bytes.data() + pos;
    pos += length;
    return true;
  }
};

struct Name {
  bool present = false;
  std::u16string text;
};

struct Param {
  DWORD id = 0, flags = 0;
  const BYTE* data = nullptr;
  DWORD size = 0;
};

struct Decoded {
  DWORD provType = 0, flags = 0, keySpec = 0;
  Name container, provider;
  std::vector<Param> params;
};

bool PutName(std::vector<BYTE>& out, const char16_t* name) {
  if (name == nullptr) {
    platform::AppendLe32(out, kNone);
    return true;
  }
  size_t length = std::char_traits<char16_t>::length(name);
  if (length > kMaxNameChars) return false;
  platform::AppendLe32(out, static_cast<DWORD>(length));
  for (size_t i = 0; i < length; ++i) {
    out.push_back(static_cast<BYTE>(name[i] & 0xFF));
    out.push_back(static_cast<BYTE>(name[i] >> 8));
  }
  return true;
}

bool ReadName(Cursor& in, Name& out) {
  DWORD length = 0;
  if (!in.Dword(length)) return false;
  if (length == kNone) return true;
  if (length > kMaxNameChars) return false;
  const BYTE* chars = nullptr;
  if (!in.Span(size_t{length} * 2, chars)) return false;
  out.present = true;
  out.text.resize(length);
  for (size_t i = 0; i < length; ++i) {
    out.text[i] = static_cast<char16_t>(chars[2 * i] | (chars[2 * i + 1] << 8));
    if (out.text[i] == 0) return false;
  }
  return true;
}

bool Decode(const std::vector<BYTE>& bytes, Decoded& out) {
  Cursor in{bytes};
  DWORD count = 0;
  if (!in.Dword(out.provType) || !in.Dword(out.flags) || !in.Dword(out.keySpec) || !ReadName(in, out.container) ||
      !ReadName(in, out.provider) || !in.Dword(count) || count > kMaxParams)
    return false;
  for (DWORD i = 0; i < count; ++i) {
    Param param;
    if (!in.Dword(param.id) || !in.Dword(param.flags) || !in.Dword(param.size) || param.size > kMaxParamBytes ||
        !in.Span(param.size, param.data))
      return false;
    out.params.push_back(param);
  }
  return in.pos == bytes.size();
}

size_t AlignUp(size_t value, size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Offsets of the parts of the caller's block.
struct Layout {
  size_t params = 0, container = 0, provider = 0, data = 0, total = 0;
};

Layout LayoutOf(const Decoded& d) {
  Layout l;
  l.params = AlignUp(sizeof(CRYPT_KEY_PROV_INFO), alignof(CRYPT_KEY_PROV_PARAM));
  l.container = AlignUp(l.params + d.params.size() * sizeof(CRYPT_KEY_PROV_PARAM), alignof(char16_t));
  l.provider = l.container + (d.container.present ? (d.container.text.size() + 1) * 2 : 0);
  l.data = l.provider + (d.provider.present ? (d.provider.text.size() + 1) * 2 : 0);
  l.total = l.data;
  for (const Param& p : d.params) l.total += p.size;
  return l;
}

}  // namespace

bool SerializeKeyProvInfo(const CRYPT_KEY_PROV_INFO& info, std::vector<BYTE>& out) {
  if (info.cProvParam > kMaxParams || (info.cProvParam && info.rgProvParam == nullptr)) return false;
  std::vector<BYTE> bytes;
  platform::AppendLe32(bytes, info.dwProvType);
  platform::AppendLe32(bytes, info.dwFlags);
  platform::AppendLe32(bytes, info.dwKeySpec);
  if (!PutName(bytes, info.pwszContainerName) || !PutName(bytes, info.pwszProvName)) return false;
  platform::AppendLe32(bytes, info.cProvParam);
  for (DWORD i = 0; i < info.cProvParam; ++i) {
    const CRYPT_KEY_PROV_PARAM& p = info.rgProvParam[i];
    if (p.cbData > kMaxParamBytes || (p.cbData && p.pbData == nullptr)) return false;
    platform::AppendLe32(bytes, p.dwParam);
    platform::AppendLe32(bytes, p.dwFlags);
    platform::AppendLe32(bytes, p.cbData);
    if (p.cbData) bytes.insert(bytes.end(), p.pbData, p.pbData + p.cbData);
  }
  out.swap(bytes);
  return true;
}

bool KeyProvInfoSize(const std::vector<BYTE>& serialized, DWORD& size) {
  Decoded d;
  if (!Decode(serialized, d)) return false;
  size = static_cast<DWORD>(LayoutOf(d).total);
  return true;
}

bool KeyProvInfoKeySpec(const std::vector<BYTE>& serialized, DWORD& keySpec) {
  Decoded d;
  if (!Decode(serialized, d)) return false;
  keySpec = d.keySpec;
  return true;
}

bool UnpackKeyProvInfo(const std::vector<BYTE>& serialized, void* buffer, DWORD size) {
  Decoded d;
  if (!Decode(serialized, d)) return false;
  Layout l = LayoutOf(d);
  if (size < l.total) return false;
  auto* base = static_cast<BYTE*>(buffer);
  std::memset(base, 0, l.total);
  auto* info = reinterpret_cast<CRYPT_KEY_PROV_INFO*>(base);
  info->dwProvType = d.provType;
  info->dwFlags = d.flags;
  info->dwKeySpec = d.keySpec;
  auto copyName = [&](const Name& name, size_t offset) -> char16_t* {
    if (!name.present) return nullptr;
    auto* chars = reinterpret_cast<char16_t*>(base + offset);
    std::memcpy(chars, name.text.data(), name.text.size() * 2);
    chars[name.text.size()] = 0;
    return chars;
  };
  info->pwszContainerName = copyName(d.container, l.container);
  info->pwszProvName = copyName(d.provider, l.provider);
  info->cProvParam = static_cast<DWORD>(d.params.size());
  auto* params = reinterpret_cast<CRYPT_KEY_PROV_PARAM*>(base + l.params);
  info->rgProvParam = d.params.empty() ? nullptr : params;
  size_t offset = l.data;
  for (size_t i = 0; i < d.params.size(); ++i) {
    params[i].dwParam = d.params[i].id;
    params[i].dwFlags = d.params[i].flags;
    params[i].cbData = d.params[i].size;
    params[i].pbData = d.params[i].size ? base + offset : nullptr;
    if (d.params[i].size) std::memcpy(base + offset, d.params[i].data, d.params[i].size);
    offset += d.params[i].size;
  }
  return true;
}

}  // namespace capi::internal
