// The plan of a module's root file system: a small tmpfs that holds, at
// their own absolute paths, only the files the module needs to start (its
// program, libraries, emulator), each bound read-only from the host, the
// symbolic links on the way to them (so that /lib64/ld-linux-x86-64.so.2
// resolves as it does on the host), the directories around them, and
// a few files it may read or append to. The parent builds the plan; the
// child carries it out in its own mount namespace with mkdir, symlink and
// mount alone.
#ifndef HOST_MODULE_SANDBOX_ROOT_H_
#define HOST_MODULE_SANDBOX_ROOT_H_

#include <cstddef>
#include <string>
#include <vector>

namespace vesk_host {

// One step of building the root, paths already below the staging point.
struct RootStep {
  enum Kind { kDirectory, kSymlink, kBind };
  Kind kind;
  const char* path;
  // The link text (kSymlink) or the host file to bind (kBind).
  const char* source;
  // Flags of the read-only (or, for a writable bind, read-write) remount:
  // MS_NOSUID | MS_NODEV always, MS_NOEXEC where the host's mount has it.
  unsigned long remount_flags;
};

class RootPlan {
 public:
  // |staging| is the empty directory the root tmpfs is mounted on.
  explicit RootPlan(const std::string& staging);
  // Adds |path| (absolute) and every link and directory leading to it.
  // False with |error| set when it cannot be resolved or is no regular
  // file.
  bool AddFile(const std::string& path, bool writable, std::string* error);
  // An empty directory at |path| (absolute), for a mount point.
  void AddDirectory(const std::string& path);

  // The staged path of an absolute path inside the root.
  std::string Staged(const std::string& path) const;
  // The final files bound (absolute paths inside the root), in order.
  const std::vector<std::string>& bound_files() const { return bound_; }
  // Valid while this object lives and is not changed.
  const RootStep* steps();
  size_t step_count() const { return kinds_.size(); }

 private:
  bool AddPath(const std::string& path, bool writable, int depth,
               std::string* error);
  void AddDirectoryChain(const std::string& path);
  void AddStep(RootStep::Kind kind, const std::string& path,
               const std::string& source, unsigned long flags);

  std::string staging_;
  std::vector<RootStep::Kind> kinds_;
  std::vector<std::string> paths_;
  std::vector<std::string> sources_;
  std::vector<unsigned long> flags_;
  std::vector<std::string> made_;  // directories and links already planned
  std::vector<std::string> bound_;
  std::vector<RootStep> steps_;
};

}  // namespace vesk_host

#endif  // HOST_MODULE_SANDBOX_ROOT_H_
