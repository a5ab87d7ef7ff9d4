// Watching module executables for a rebuild (vesk-host --watch): each look
// compares every file's identity (device, inode, size, modification time,
// mode) with the one its embeds were started from, and reports a file that
// changed once it has settled: unchanged for a while and a regular file the
// host may execute. A build writes its output in pieces (or removes it and
// writes it anew), and an embed started from a half-written file would only
// fail; the wait for a stable file lets the build finish first.
//
// Looked at by polling (a stat of each file): a handful of files, a few
// times a second, costs nothing, and it sees a file replaced by a rename as
// well as one rewritten in place, through links too, whatever the file
// system.
#ifndef HOST_SERVER_MODULE_FILE_WATCH_H_
#define HOST_SERVER_MODULE_FILE_WATCH_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vesk_host {

// How often the web server looks, and how long a changed file must stay
// unchanged before its embeds restart.
constexpr int kModuleWatchIntervalMs = 100;
constexpr int kModuleWatchSettleMs = 300;

// What a look at one file sees.
struct FileIdentity {
  bool exists = false;
  bool executable = false;  // a regular file this process may execute
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified_ns = 0;
  mode_t mode = 0;

  // The same file, as far as a look can tell (executable follows from the
  // rest).
  bool operator==(const FileIdentity& other) const;
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// Looks at |path| (following links).
FileIdentity LookAtFile(const std::string& path);

class ModuleFileWatch {
 public:
  // Takes each path's identity now as the one its embeds run.
  ModuleFileWatch(std::vector<std::string> paths, int settle_ms);

  // Looks at every file at |now_ms| (a monotonic clock); returns the paths
  // that changed and have settled since, each once per change.
  std::vector<std::string> Look(int64_t now_ms);

 private:
  struct Watched {
    std::string path;
    FileIdentity running;  // what its embeds were started from
    FileIdentity seen;     // the latest look
    int64_t seen_since_ms = 0;
  };
  std::vector<Watched> files_;
  int settle_ms_;
};

}  // namespace vesk_host

#endif  // HOST_SERVER_MODULE_FILE_WATCH_H_
