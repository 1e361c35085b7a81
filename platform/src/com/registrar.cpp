#include "platform/com/registrar.h"

namespace platform::com {
namespace {

// HKEY_CLASSES_ROOT is written through HKLM\Software\Classes, so that keys
// can be tested and deleted in the one hive they were written to.
struct ResolvedRoot {
  RegistryHive hive;
  std::string prefix;
};

ResolvedRoot Resolve(const ScriptRoot& root) {
  if (root.hive == RegistryHive::ClassesRoot) {
    std::string prefix = "Software\\Classes";
    if (!root.prefix.empty()) prefix += "\\" + root.prefix;
    return {RegistryHive::LocalMachine, prefix};
  }
  return {root.hive, root.prefix};
}

std::string Join(const std::string& prefix, const std::string& path) {
  return prefix.empty() ? path : prefix + "\\" + path;
}

}  // namespace

void Registrar::AddReplacement(const std::string& name, const std::string& text) {
  replacements_[name] = text;
}

bool Registrar::Expand(const std::string& text, std::string& out) const {
  out.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t open = text.find('%', pos);
    if (open == std::string::npos) {
      out.append(text, pos);
      break;
    }
    out.append(text, pos, open - pos);
    size_t close = text.find('%', open + 1);
    if (close == std::string::npos) return false;
    if (close == open + 1) {
      out.push_back('%');  // "%%" is a literal percent sign
    } else {
      auto it = replacements_.find(text.substr(open + 1, close - open - 1));
      if (it == replacements_.end()) return false;
      out += it->second;
    }
    pos = close + 1;
  }
  return true;
}

HRESULT Registrar::Register(const ScriptRoot& root, const RegistryScript& script) const {
  ResolvedRoot target = Resolve(root);
  for (const ScriptKey& key : script) {
    std::string path;
    if (!Expand(key.path, path) || path.empty()) return E_INVALIDARG;
    path = Join(target.prefix, path);
    if (key.disposition == KeyDisposition::ForceRemove && Registry::KeyExists(target.hive, path) &&
        !Registry::DeleteTree(target.hive, path)) {
      return E_ACCESSDENIED;
    }
    if (!Registry::KeyExists(target.hive, path) && !Registry::CreateKey(target.hive, path)) {
      return E_ACCESSDENIED;
    }
    for (const auto& [name, data] : key.values) {
      std::string value;
      if (!Expand(data, value)) return E_INVALIDARG;
      if (Registry::GetString(target.hive, path, name) == value) continue;
      if (!Registry::SetString(target.hive, path, name, value)) return E_ACCESSDENIED;
    }
  }
  return S_OK;
}

HRESULT Registrar::Unregister(const ScriptRoot& root, const RegistryScript& script) const {
  ResolvedRoot target = Resolve(root);
  HRESULT result = S_OK;
  // Deepest keys first, so that every failure is met on its own key.
  for (auto it = script.rbegin(); it != script.rend(); ++it) {
    if (it->disposition == KeyDisposition::NoRemove) continue;
    std::string path;
    if (!Expand(it->path, path) || path.empty()) {
      result = E_INVALIDARG;
      continue;
    }
    path = Join(target.prefix, path);
    if (Registry::KeyExists(target.hive, path) && !Registry::DeleteTree(target.hive, path)) {
      result = E_ACCESSDENIED;
    }
  }
  return result;
}

}  // namespace platform::com
