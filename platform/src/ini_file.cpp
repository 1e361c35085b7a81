#include "platform/ini_file.h"

#include <climits>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/leading_number.h"
#include "text_case.h"
#include "ini_lines.h"

namespace platform {

IniFile IniFile::Load(const std::string& path) {
  std::string text;
  if (!ReadWholeFile(path, text, kMaxIniFileBytes)) return IniFile{};
  IniFile file = Parse(text);
  file.loaded_ = true;
  return file;
}

IniFile IniFile::Parse(const std::string& text) {
  IniFile file;
  file.loaded_ = true;
  Section* current = nullptr;
  ScanIniLines(
      text,
      [&](std::string_view name) {
        current = nullptr;
        for (Section& s : file.sections_) {
          if (EqualsNoCase(s.name, name)) current = &s;
        }
        if (!current) {
          file.sections_.push_back(Section{std::string(name), {}});
          current = &file.sections_.back();
        }
      },
      [&](std::string_view key, std::string_view value) {
        if (!key.empty()) current->entries.emplace_back(std::string(key), std::string(value));
      });
  return file;
}

const IniFile::Section* IniFile::Find(const std::string& section) const {
  for (const Section& s : sections_) {
    if (EqualsNoCase(s.name, section)) return &s;
  }
  return nullptr;
}

std::optional<std::string> IniFile::Get(const std::string& section, const std::string& key) const {
  const Section* s = Find(section);
  if (!s) return std::nullopt;
  for (const auto& [name, value] : s->entries) {
    if (EqualsNoCase(name, key)) return value;
  }
  return std::nullopt;
}

std::string IniFile::GetString(const std::string& section, const std::string& key,
                               const std::string& fallback) const {
  auto value = Get(section, key);
  return value ? *value : fallback;
}

int IniFile::GetInt(const std::string& section, const std::string& key, int fallback) const {
  auto value = Get(section, key);
  return value ? LeadingNumber<int>(*value) : fallback;
}

std::vector<std::string> IniFile::Keys(const std::string& section) const {
  std::vector<std::string> keys;
  const Section* s = Find(section);
  if (!s) return keys;
  for (const auto& entry : s->entries) {
    bool seen = false;
    for (const auto& k : keys) seen = seen || EqualsNoCase(k, entry.first);
    if (!seen) keys.push_back(entry.first);
  }
  return keys;
}

}  // namespace platform

unsigned int GetPrivateProfileIntA(const char* section, const char* key, int fallback,
                                   const char* path) {
  if (!section || !key || !path) return static_cast<unsigned int>(fallback);
  auto file = platform::IniFile::Load(path);
  return static_cast<unsigned int>(file.GetInt(section, key, fallback));
}

unsigned int GetPrivateProfileStringA(const char* section, const char* key, const char* fallback,
                                      char* out, unsigned int outSize, const char* path) {
  if (!out || outSize == 0) return 0;
  std::string value = fallback ? fallback : "";
  if (section && key && path) {
    auto file = platform::IniFile::Load(path);
    value = file.GetString(section, key, value);
  }
  size_t n = value.size() < outSize - 1 ? value.size() : outSize - 1;
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  return static_cast<unsigned int>(n);
}
