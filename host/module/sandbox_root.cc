// Planning the module's root: resolving each path component by component.
#include "host/module/sandbox_root.h"

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>

namespace vesk_host {

namespace {

// As the kernel's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

// Works on the text alone, without looking at the disk: empty parts and "." vanish, and ".." drops
// the part before it, or nothing at the root. "/a/./b//../c" gives a, c.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else {
        parts.push_back(part);
      }
    }
    start = end + 1;
  }
  return parts;
}

// Rebuilds the path of the first |count| parts; a count of 0 gives "/".
std::string Join(const std::vector<std::string>& parts, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) path += "/" + parts[i];
  return path.empty() ? "/" : path;
}

// The flags a bind of |path| must keep from the host's mount: a mount in a
// user namespace cannot drop nosuid, nodev or noexec that it inherited.
unsigned long KeptFlags(const std::string& path) {
  unsigned long flags = MS_NOSUID | MS_NODEV;
  struct statvfs info;
  // The flag is added only when statvfs succeeds and reports it.
  if (statvfs(path.c_str(), &info) == 0 && (info.f_flag & ST_NOEXEC)) {
    flags |= MS_NOEXEC;
  }
  return flags;
}

}  // namespace

RootPlan::RootPlan(const std::string& staging) : staging_(staging) {}

std::string RootPlan::Staged(const std::string& path) const {
  return path == "/" ? staging_ : staging_ + path;
}

// The four vectors run in parallel, one entry per step. They own the strings; steps() takes
// pointers to them only once the plan is asked for.
void RootPlan::AddStep(RootStep::Kind kind, const std::string& path,
                       const std::string& source, unsigned long flags) {
  kinds_.push_back(kind);
  paths_.push_back(Staged(path));
  sources_.push_back(source);
  flags_.push_back(flags);
}

// Plans parents before children, as mkdir needs: "/usr/lib" gives "/usr", then "/usr/lib".
// Prefixes in made_ are skipped, whether planned as directories or as links, so no path is made
// twice. "/" gives no step.
void RootPlan::AddDirectoryChain(const std::string& path) {
  std::vector<std::string> parts = Components(path);
  for (size_t i = 1; i <= parts.size(); ++i) {
    std::string prefix = Join(parts, i);
    if (std::find(made_.begin(), made_.end(), prefix) != made_.end()) continue;
    made_.push_back(prefix);
    AddStep(RootStep::kDirectory, prefix, "", 0);
  }
}

void RootPlan::AddDirectory(const std::string& path) {
  AddDirectoryChain(path);
}

bool RootPlan::AddFile(const std::string& path, bool writable,
                       std::string* error) {
  if (path.empty() || path[0] != '/') {
    *error = "not an absolute path: " + path;
    return false;
  }
  return AddPath(path, writable, 0, error);
}

// Walks the path from the root. At the first link it plans that link and starts again on the path
// the link leads to; without links it reaches the file and binds it. The prefixes already walked
// are therefore free of links.
bool RootPlan::AddPath(const std::string& path, bool writable, int depth,
                       std::string* error) {
  // Depth counts the links followed so far, so 40 pass and the 41st is refused. This also ends a
  // loop of links.
  if (depth > kMaxLinks) {
    *error = "too many symbolic links on the way to " + path;
    return false;
  }
  std::vector<std::string> parts = Components(path);
  for (size_t i = 1; i <= parts.size(); ++i) {
    const std::string prefix = Join(parts, i);
    struct stat info;
    if (lstat(prefix.c_str(), &info) != 0) {
      *error = "cannot find " + prefix + ": " + strerror(errno);
      return false;
    }
    if (S_ISLNK(info.st_mode)) {
      char target[PATH_MAX];
      // readlink does not terminate the text, so its length bounds the string built below.
      ssize_t length = readlink(prefix.c_str(), target, sizeof(target) - 1);
      if (length <= 0) {
        *error = "cannot read the link " + prefix;
        return false;
      }
      const std::string text(target, static_cast<size_t>(length));
      // A link already planned gets no second step but is still followed, since the rest of the
      // path may lead to another file.
      if (std::find(made_.begin(), made_.end(), prefix) == made_.end()) {
        AddDirectoryChain(Join(parts, i - 1));
        made_.push_back(prefix);
        AddStep(RootStep::kSymlink, prefix, text, 0);
      }
      // Continue from where the link points, with the rest of the path.
      std::string resolved =
          text[0] == '/' ? text : Join(parts, i - 1) + "/" + text;
      // At the root, Join gives "/" and the path starts with two slashes, which Components
      // ignores.
      for (size_t rest = i; rest < parts.size(); ++rest) {
        resolved += "/" + parts[rest];
      }
      return AddPath(resolved, writable, depth + 1, error);
    }
    if (i < parts.size()) {
      if (!S_ISDIR(info.st_mode)) {
        *error = prefix + " is not a directory";
        return false;
      }
      continue;
    }
    if (!S_ISREG(info.st_mode)) {
      *error = prefix + " is not a regular file";
      return false;
    }
    const std::string file = Join(parts, parts.size());
    // Two paths may lead to one file. It is bound once, with the flags of the first request.
    if (std::find(bound_.begin(), bound_.end(), file) != bound_.end()) {
      return true;
    }
    AddDirectoryChain(Join(parts, parts.size() - 1));
    bound_.push_back(file);
    // Source and target are the same absolute path; AddStep puts only the target below the staging
    // directory.
    AddStep(RootStep::kBind, file, file,
            KeptFlags(file) | (writable ? 0 : MS_RDONLY));
  }
  return true;
}

// Makes the C strings the child reads. Any later addition can move them, so call this after the
// last one.
const RootStep* RootPlan::steps() {
  steps_.clear();
  for (size_t i = 0; i < kinds_.size(); ++i) {
    steps_.push_back(
        {kinds_[i], paths_[i].c_str(), sources_[i].c_str(), flags_[i]});
  }
  return steps_.data();
}

}  // namespace vesk_host
