#include "platform/registry.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "platform/atomic_file.h"
#include "platform/hex_text.h"
#include "platform/known_folders.h"
#include "text_case.h"
#include "ini_lines.h"

namespace platform {
namespace {

constexpr const char kDwordPrefix[] = "dword:";
constexpr const char kClasses[] = "Software\\Classes";

struct Key {
  std::string path;
  std::vector<std::pair<std::string, std::string>> values;
};

struct Hive {
  std::vector<Key> keys;

  Key* Find(const std::string& path) {
    for (Key& k : keys) {
      if (EqualsNoCase(k.path, path)) return &k;
    }
    return nullptr;
  }
  Key& FindOrAdd(const std::string& path) {
    if (Key* k = Find(path)) return *k;
    keys.push_back(Key{path, {}});
    return keys.back();
  }
};

std::string NormalizePath(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '/') c = '\\';
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

bool HasControl(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

bool ValidPath(const std::string& path) {
  return !path.empty() && !HasControl(path) && path.find(']') == std::string::npos;
}

bool ValidName(const std::string& name) {
  return !HasControl(name) && name.find('=') == std::string::npos &&
         (name.empty() || (name[0] != '[' && name[0] != ';' && name[0] != '#')) &&
         TrimBlanks(name).size() == name.size();
}

Hive Parse(const std::string& text) {
  Hive hive;
  Key* current = nullptr;
  ScanIniLines(
      text, [&](std::string_view path) { current = &hive.FindOrAdd(NormalizePath(std::string(path))); },
      [&](std::string_view name, std::string_view value) {
        bool seen = false;
        for (auto& v : current->values) seen = seen || EqualsNoCase(v.first, name);
        if (!seen) current->values.emplace_back(std::string(name), std::string(value));
      });
  return hive;
}

std::string Serialize(const Hive& hive) {
  std::string out;
  for (const Key& k : hive.keys) {
    out += "[" + k.path + "]\n";
    for (const auto& [name, value] : k.values) out += name + "=" + value + "\n";
    out += "\n";
  }
  return out;
}

Hive LoadFile(const std::string& file) {
  std::string text;
  if (file.empty() || !ReadWholeFile(file, text)) return Hive{};
  return Parse(text);
}

// Runs `change` on the hive file under its lock and writes the result back
// when `change` reports a modification.
// The machine's hive is read by every user and written by its owner only.
bool Modify(RegistryHive target, const std::function<bool(Hive&)>& change) {
  const std::string file = Registry::FilePath(target);
  if (file.empty()) return false;
  FileLock lock(file + ".lock");
  if (!lock.locked()) return false;
  Hive hive = LoadFile(file);
  if (!change(hive)) return false;
  return WriteFileAtomically(file, Serialize(hive), target == RegistryHive::CurrentUser ? 0600 : 0644);
}

// A hive and the key path inside it that a request addresses.
struct Target {
  RegistryHive hive;
  std::string path;
};

std::vector<Target> ReadTargets(RegistryHive hive, const std::string& keyPath) {
  std::string path = NormalizePath(keyPath);
  if (hive != RegistryHive::ClassesRoot) return {Target{hive, path}};
  std::string under = path.empty() ? std::string(kClasses) : std::string(kClasses) + "\\" + path;
  return {Target{RegistryHive::CurrentUser, under}, Target{RegistryHive::LocalMachine, under}};
}

Target WriteTarget(RegistryHive hive, const std::string& keyPath) {
  std::string path = NormalizePath(keyPath);
  if (hive != RegistryHive::ClassesRoot) return Target{hive, path};
  return Target{RegistryHive::LocalMachine,
                path.empty() ? std::string(kClasses) : std::string(kClasses) + "\\" + path};
}

std::optional<std::string> RawValue(RegistryHive hive, const std::string& keyPath,
                                    const std::string& valueName) {
  for (const Target& t : ReadTargets(hive, keyPath)) {
    Hive h = LoadFile(Registry::FilePath(t.hive));
    if (Key* k = h.Find(t.path)) {
      for (const auto& [name, value] : k->values) {
        if (EqualsNoCase(name, valueName)) return value;
      }
    }
  }
  return std::nullopt;
}

bool SetRaw(RegistryHive hive, const std::string& keyPath, const std::string& valueName,
            const std::string& raw) {
  Target t = WriteTarget(hive, keyPath);
  if (!ValidPath(t.path) || !ValidName(valueName) || HasControl(raw)) return false;
  return Modify(t.hive, [&](Hive& h) {
    Key& k = h.FindOrAdd(t.path);
    for (auto& v : k.values) {
      if (EqualsNoCase(v.first, valueName)) {
        v.second = raw;
        return true;
      }
    }
    k.values.emplace_back(valueName, raw);
    return true;
  });
}

bool IsUnder(const std::string& path, const std::string& parent) {
  return path.size() > parent.size() + 1 && path[parent.size()] == '\\' &&
         EqualsNoCase(std::string_view(path).substr(0, parent.size()), parent);
}

}  // namespace

std::string Registry::FilePath(RegistryHive hive) {
  std::string dir = hive == RegistryHive::CurrentUser ? RoamingAppDataDir() : MachineDataDir();
  return dir.empty() ? std::string() : dir + "/registry.ini";
}

std::optional<std::string> Registry::GetString(RegistryHive hive, const std::string& keyPath,
                                               const std::string& valueName) {
  auto raw = RawValue(hive, keyPath, valueName);
  if (!raw || raw->rfind(kDwordPrefix, 0) == 0) return std::nullopt;
  return raw;
}

std::optional<uint32_t> Registry::GetDword(RegistryHive hive, const std::string& keyPath,
                                           const std::string& valueName) {
  auto raw = RawValue(hive, keyPath, valueName);
  if (!raw || raw->rfind(kDwordPrefix, 0) != 0) return std::nullopt;
  std::string hex = raw->substr(sizeof kDwordPrefix - 1);
  if (hex.empty() || hex.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : hex) {
    const int digit = HexDigitValue(static_cast<unsigned char>(c));
    if (digit < 0) return std::nullopt;
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  return value;
}

bool Registry::SetString(RegistryHive hive, const std::string& keyPath,
                         const std::string& valueName, const std::string& value) {
  if (value.rfind(kDwordPrefix, 0) == 0) return false;
  return SetRaw(hive, keyPath, valueName, value);
}

bool Registry::SetDword(RegistryHive hive, const std::string& keyPath,
                        const std::string& valueName, uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return SetRaw(hive, keyPath, valueName, std::string(kDwordPrefix) + text);
}

bool Registry::KeyExists(RegistryHive hive, const std::string& keyPath) {
  for (const Target& t : ReadTargets(hive, keyPath)) {
    Hive h = LoadFile(FilePath(t.hive));
    if (h.Find(t.path)) return true;
    for (const Key& k : h.keys) {
      if (IsUnder(k.path, t.path)) return true;
    }
  }
  return false;
}

bool Registry::CreateKey(RegistryHive hive, const std::string& keyPath) {
  Target t = WriteTarget(hive, keyPath);
  if (!ValidPath(t.path)) return false;
  if (KeyExists(t.hive, t.path)) return true;
  return Modify(t.hive, [&](Hive& h) {
    h.FindOrAdd(t.path);
    return true;
  });
}

std::vector<std::string> Registry::SubKeys(RegistryHive hive, const std::string& keyPath) {
  std::vector<std::string> names;
  for (const Target& t : ReadTargets(hive, keyPath)) {
    Hive h = LoadFile(FilePath(t.hive));
    for (const Key& k : h.keys) {
      std::string rest;
      if (t.path.empty()) {
        rest = k.path;
      } else if (IsUnder(k.path, t.path)) {
        rest = k.path.substr(t.path.size() + 1);
      } else {
        continue;
      }
      std::string child = rest.substr(0, rest.find('\\'));
      bool seen = false;
      for (const auto& n : names) seen = seen || EqualsNoCase(n, child);
      if (!seen && !child.empty()) names.push_back(child);
    }
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return LowerAscii(a) < LowerAscii(b); });
  return names;
}

std::vector<std::string> Registry::ValueNames(RegistryHive hive, const std::string& keyPath) {
  std::vector<std::string> names;
  for (const Target& t : ReadTargets(hive, keyPath)) {
    Hive h = LoadFile(FilePath(t.hive));
    if (Key* k = h.Find(t.path)) {
      for (const auto& v : k->values) {
        bool seen = false;
        for (const auto& n : names) seen = seen || EqualsNoCase(n, v.first);
        if (!seen) names.push_back(v.first);
      }
    }
  }
  return names;
}

bool Registry::DeleteValue(RegistryHive hive, const std::string& keyPath,
                           const std::string& valueName) {
  Target t = WriteTarget(hive, keyPath);
  return Modify(t.hive, [&](Hive& h) {
    Key* k = h.Find(t.path);
    if (!k) return false;
    auto it = std::find_if(k->values.begin(), k->values.end(),
                           [&](const auto& v) { return EqualsNoCase(v.first, valueName); });
    if (it == k->values.end()) return false;
    k->values.erase(it);
    return true;
  });
}

bool Registry::DeleteTree(RegistryHive hive, const std::string& keyPath) {
  Target t = WriteTarget(hive, keyPath);
  if (t.path.empty()) return false;
  return Modify(t.hive, [&](Hive& h) {
    size_t before = h.keys.size();
    h.keys.erase(std::remove_if(h.keys.begin(), h.keys.end(),
                                [&](const Key& k) {
                                  return EqualsNoCase(k.path, t.path) || IsUnder(k.path, t.path);
                                }),
                 h.keys.end());
    return h.keys.size() != before;
  });
}

}  // namespace platform
