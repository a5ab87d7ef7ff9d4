// The modules a served page may embed, by name. Pages name modules only
// through this list (never by path): by default `particle`, `tone` and their
// `_i386` flavours, the sample modules beside the vesk-host executable; the
// command line adds or overrides names.
#ifndef HOST_SERVER_MODULE_REGISTRY_H_
#define HOST_SERVER_MODULE_REGISTRY_H_

#include <map>
#include <string>
#include <vector>

namespace vesk_host {

class ModuleRegistry {
 public:
  // The built-in names with their executables in |directory|.
  static ModuleRegistry WithBuiltIns(const std::string& directory);

  // True when |name| is a valid module name: 1 to 64 of letters, digits,
  // '_', '-' and '.', not starting with '.'.
  static bool IsValidName(const std::string& name);

  // Adds |name| or points it at another executable; false for an invalid
  // name or an empty path.
  bool Set(const std::string& name, const std::string& path);

  // The executable of |name|; false when the name is not listed.
  bool Find(const std::string& name, std::string* path) const;
  std::vector<std::string> Names() const;

 private:
  std::map<std::string, std::string> paths_;
};

}  // namespace vesk_host

#endif  // HOST_SERVER_MODULE_REGISTRY_H_
