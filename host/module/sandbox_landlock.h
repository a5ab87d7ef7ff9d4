// Landlock for a module: which files it may read and execute (its program,
// libraries and emulator), which it may write (its working directory and a
// log file), no TCP bind or connect (ABI 4 and later), and no signals or
// abstract unix sockets beyond its own domain (ABI 6 and later). The
// parent prepares the rules; the forked child applies them with plain
// system calls just before its seccomp filter and exec.
#ifndef HOST_MODULE_SANDBOX_LANDLOCK_H_
#define HOST_MODULE_SANDBOX_LANDLOCK_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk_host {

// The Landlock ABI version this kernel offers; 0 when it has none (not
// built, or not enabled at boot).
int LandlockAbiVersion();

// One rule as the child applies it.
struct LandlockChildRule {
  const char* path;
  uint64_t access;
};

// Everything the child needs, in plain memory.
struct LandlockChildPlan {
  int abi = 0;
  uint64_t handled_fs = 0;
  uint64_t handled_net = 0;
  uint64_t scoped = 0;
  const LandlockChildRule* rules = nullptr;
  size_t rule_count = 0;
};

// Builds the rules in the parent; the plan points into this object.
class LandlockRules {
 public:
  explicit LandlockRules(int abi);
  // Program files: read and execute.
  void AddLoadFile(const std::string& path);
  // Data files: read only.
  void AddReadFile(const std::string& path);
  // A file the module appends to (its log).
  void AddWriteFile(const std::string& path);
  // A directory tree the module reads (its own /proc).
  void AddReadTree(const std::string& path);
  // The working directory: make, read, write and remove files in it.
  void AddWorkTree(const std::string& path);
  // Valid while this object lives and is not changed.
  const LandlockChildPlan& plan();

 private:
  void Add(const std::string& path, uint64_t access);
  int abi_;
  std::vector<std::string> paths_;
  std::vector<uint64_t> access_;
  std::vector<LandlockChildRule> rules_;
  LandlockChildPlan plan_;
};

// In the child: restricts the calling process (no_new_privs must be set).
// 0, or the errno of the step that failed.
int ApplyLandlock(const LandlockChildPlan& plan);

}  // namespace vesk_host

#endif  // HOST_MODULE_SANDBOX_LANDLOCK_H_
