// INI files with GetPrivateProfileInt/String semantics: sections and keys
// compare without case, the first match wins, blanks around "=" are trimmed,
// lines starting with ";" or "#" are comments, an integer takes its leading
// digits (with an optional sign), and the default answers for anything
// missing. The file is read whole when the object is made; nothing is written.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The largest INI file that Load reads.
inline constexpr size_t kMaxIniFileBytes = size_t{16} << 20;

class IniFile {
 public:
  // Reads `path`; a missing or unreadable file gives an empty object whose
  // `loaded()` is false.
  static IniFile Load(const std::string& path);
  // Parses INI text already in memory.
  static IniFile Parse(const std::string& text);

  bool loaded() const { return loaded_; }
  std::optional<std::string> Get(const std::string& section, const std::string& key) const;
  std::string GetString(const std::string& section, const std::string& key,
                        const std::string& fallback) const;
  int GetInt(const std::string& section, const std::string& key, int fallback) const;
  // Keys of a section in file order (first spelling of each).
  std::vector<std::string> Keys(const std::string& section) const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  const Section* Find(const std::string& section) const;
  bool loaded_ = false;
  std::vector<Section> sections_;
};

}  // namespace platform

// Windows-named wrappers over IniFile::Load, for code that reads one value.
extern "C" {
unsigned int GetPrivateProfileIntA(const char* section, const char* key, int fallback,
                                   const char* path);
unsigned int GetPrivateProfileStringA(const char* section, const char* key, const char* fallback,
                                      char* out, unsigned int outSize, const char* path);
}  // extern "C"
