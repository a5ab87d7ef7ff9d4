// The module list.
#include "host/server/module_registry.h"

namespace vesk_host {

// Keeps the map from module name to executable path. WithBuiltIns fills it through Set, its one
// writer, so each stored name has passed IsValidName and no stored path is empty; Find and Names
// only read it.
ModuleRegistry ModuleRegistry::WithBuiltIns(const std::string& directory) {
  ModuleRegistry registry;
  registry.Set("particle", directory + "/particle_module");
  registry.Set("particle_i386", directory + "/particle_module_i386");
  registry.Set("tone", directory + "/tone_module");
  registry.Set("tone_i386", directory + "/tone_module_i386");
  return registry;
}

bool ModuleRegistry::IsValidName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

bool ModuleRegistry::Set(const std::string& name, const std::string& path) {
  if (!IsValidName(name) || path.empty()) return false;
  // Replaces the path of a name already listed, which is how a later Set overrides a built-in.
  paths_[name] = path;
  return true;
}

bool ModuleRegistry::Find(const std::string& name, std::string* path) const {
  auto entry = paths_.find(name);
  // |path| keeps its old value when the name is not listed.
  if (entry == paths_.end()) return false;
  *path = entry->second;
  return true;
}

std::vector<std::string> ModuleRegistry::Names() const {
  std::vector<std::string> names;
  // The map is ordered by key, so the names come out sorted.
  for (const auto& entry : paths_) names.push_back(entry.first);
  return names;
}

}  // namespace vesk_host
