// Module executables looked at for a rebuild.
#include "host/server/module_file_watch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace vesk_host {

// Polls a list of executables and reports those that changed and then held still. Each file keeps
// two identities: the one running, taken in the constructor and replaced at each report, and the
// one last seen. Look restarts the wait when the fresh identity differs from the last seen, and
// otherwise weighs it against the running one.
bool FileIdentity::operator==(const FileIdentity& other) const {
  if (exists != other.exists) return false;
  return !exists ||
         (device == other.device && inode == other.inode &&
          size == other.size && modified_ns == other.modified_ns &&
          mode == other.mode);
}

FileIdentity LookAtFile(const std::string& path) {
  FileIdentity identity;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return identity;
  identity.exists = true;
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.size = info.st_size;
  identity.modified_ns =
      int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
  identity.mode = info.st_mode;
  identity.executable =
      S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
  return identity;
}

ModuleFileWatch::ModuleFileWatch(std::vector<std::string> paths,
                                 int settle_ms)
    : settle_ms_(settle_ms) {
  for (std::string& path : paths) {
    Watched watched;
    watched.running = LookAtFile(path);
    watched.seen = watched.running;
    watched.path = std::move(path);
    files_.push_back(std::move(watched));
  }
}

std::vector<std::string> ModuleFileWatch::Look(int64_t now_ms) {
  std::vector<std::string> settled;
  for (Watched& file : files_) {
    FileIdentity now = LookAtFile(file.path);
    if (now != file.seen) {
      // Still being written (or just replaced): the wait starts again.
      file.seen = now;
      file.seen_since_ms = now_ms;
      continue;
    }
    // With a settle time of 300, a change first seen at 1000 waits at 1200 and is reported at
    // 1300. A file back at its running identity drops out here.
    if (now == file.running || !now.executable ||
        now_ms - file.seen_since_ms < settle_ms_) {
      continue;
    }
    // Without this, every later look would report the same change again.
    file.running = now;
    settled.push_back(file.path);
  }
  return settled;
}

}  // namespace vesk_host
