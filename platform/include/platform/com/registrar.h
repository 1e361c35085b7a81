// The registrar of in-process servers: runs a registration script (a list of
// keys with their values, relative to a root such as HKEY_CLASSES_ROOT)
// against the registry stand-in, with "%NAME%" replacements in key paths and
// value data.
//
// Registering writes the keys in script order; a ForceRemove key is first
// deleted with its whole subtree, so it is replaced whole. Unregistering
// deletes every key that is not NoRemove, with its subtree; NoRemove keys
// (shared parents such as "CLSID") stay. Value names are "" for a key's
// default value. Failures answer E_ACCESSDENIED (the stand-in's file could not
// be written) or E_INVALIDARG (a replacement is unknown, or a path or value
// the registry cannot hold).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/registry.h"

namespace platform::com {

enum class KeyDisposition { Remove, NoRemove, ForceRemove };

struct ScriptKey {
  std::string path;  // relative to the script's root, "\" between names
  KeyDisposition disposition = KeyDisposition::Remove;
  std::vector<std::pair<std::string, std::string>> values;  // name ("" default), data
};

using RegistryScript = std::vector<ScriptKey>;

// Where a script's root lies: HKEY_CLASSES_ROOT is {ClassesRoot, ""}; the
// per-user classes are {CurrentUser, "Software\\Classes"}.
struct ScriptRoot {
  RegistryHive hive = RegistryHive::ClassesRoot;
  std::string prefix;
};

class Registrar {
 public:
  void AddReplacement(const std::string& name, const std::string& text);
  HRESULT Register(const ScriptRoot& root, const RegistryScript& script) const;
  HRESULT Unregister(const ScriptRoot& root, const RegistryScript& script) const;

 private:
  bool Expand(const std::string& text, std::string& out) const;
  std::map<std::string, std::string> replacements_;
};

}  // namespace platform::com
