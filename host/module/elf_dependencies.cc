// Reading ELF headers and finding a program's libraries as the loader would.
#include "host/module/elf_dependencies.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/scoped_descriptor.h"

namespace vesk_host {

namespace {

// Headers and tables beyond these sizes are not what a real program has.
constexpr size_t kMaxProgramHeaders = 256;
constexpr size_t kMaxDynamicBytes = 1 << 20;
constexpr size_t kMaxStringBytes = 8 << 20;
// A library chain deeper than this is a loop or a broken system.
constexpr size_t kMaxLibraries = 512;
constexpr int kMaxIncludeDepth = 8;
// More search directories or libraries than these in one object only
// slow the host's launch down.
constexpr size_t kMaxSearchDirectories = 64;
constexpr size_t kMaxNeededLibraries = 256;

bool ReadAt(int desc, uint64_t offset, void* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t got = pread(desc, static_cast<char*>(buffer) + done, size - done,
                        static_cast<off_t>(offset + done));
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

std::vector<std::string> SplitPath(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(':', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// One ELF class's header types, so that the reader is written once.
template <typename Ehdr, typename Phdr, typename Dyn>
bool ReadObject(int desc, ElfObjectInfo* info, std::string* error) {
  Ehdr header;
  if (!ReadAt(desc, 0, &header, sizeof(header))) {
    *error = "truncated ELF header";
    return false;
  }
  info->machine = header.e_machine;
  if (header.e_phentsize != sizeof(Phdr) ||
      header.e_phnum > kMaxProgramHeaders) {
    *error = "unusable program headers";
    return false;
  }
  std::vector<Phdr> segments(header.e_phnum);
  if (header.e_phnum != 0 && !ReadAt(desc, header.e_phoff, segments.data(),
                                     segments.size() * sizeof(Phdr))) {
    *error = "truncated program headers";
    return false;
  }
  // The kernel takes the first interpreter and the loader the first
  // dynamic segment; a second one only serves to make readers disagree.
  const Phdr* dynamic = nullptr;
  bool has_interpreter = false;
  for (const Phdr& segment : segments) {
    if (segment.p_type == PT_INTERP) {
      if (has_interpreter) {
        *error = "more than one interpreter";
        return false;
      }
      has_interpreter = true;
      if (segment.p_filesz == 0 || segment.p_filesz > 4096) {
        *error = "unusable interpreter name";
        return false;
      }
      std::string name(segment.p_filesz, '\0');
      if (!ReadAt(desc, segment.p_offset, &name[0], name.size())) {
        *error = "truncated interpreter name";
        return false;
      }
      info->interpreter = name.c_str();  // up to its terminating NUL
    } else if (segment.p_type == PT_DYNAMIC) {
      if (dynamic != nullptr) {
        *error = "more than one dynamic segment";
        return false;
      }
      dynamic = &segment;
    }
  }
  if (dynamic == nullptr) return true;  // static: nothing more to load
  if (dynamic->p_filesz > kMaxDynamicBytes) {
    *error = "dynamic section too large";
    return false;
  }
  std::vector<Dyn> entries(dynamic->p_filesz / sizeof(Dyn));
  if (!entries.empty() && !ReadAt(desc, dynamic->p_offset, entries.data(),
                                  entries.size() * sizeof(Dyn))) {
    *error = "truncated dynamic section";
    return false;
  }
  uint64_t string_address = 0, string_size = 0;
  std::vector<uint64_t> needed, rpath, runpath;
  for (const Dyn& entry : entries) {
    if (entry.d_tag == DT_NULL) break;
    const uint64_t value = entry.d_un.d_val;
    switch (entry.d_tag) {
      case DT_STRTAB:
        string_address = value;
        break;
      case DT_STRSZ:
        string_size = value;
        break;
      case DT_NEEDED:
        needed.push_back(value);
        break;
      case DT_RPATH:
        rpath.push_back(value);
        break;
      case DT_RUNPATH:
        runpath.push_back(value);
        break;
      default:
        break;
    }
  }
  if (needed.size() > kMaxNeededLibraries) {
    *error = "more than " + std::to_string(kMaxNeededLibraries) +
             " needed libraries";
    return false;
  }
  if (needed.empty() && rpath.empty() && runpath.empty()) return true;
  // The string table is named by its address: find the loaded segment
  // that holds it to learn its place in the file.
  uint64_t string_offset = 0;
  bool placed = false;
  for (const Phdr& segment : segments) {
    if (segment.p_type == PT_LOAD && string_address >= segment.p_vaddr &&
        string_address < segment.p_vaddr + segment.p_filesz) {
      string_offset = string_address - segment.p_vaddr + segment.p_offset;
      placed = true;
      break;
    }
  }
  if (!placed || string_size == 0 || string_size > kMaxStringBytes) {
    *error = "unusable dynamic string table";
    return false;
  }
  std::vector<char> strings(string_size + 1, '\0');
  if (!ReadAt(desc, string_offset, strings.data(), string_size)) {
    *error = "truncated dynamic string table";
    return false;
  }
  auto text = [&](uint64_t index, std::string* out) {
    if (index >= string_size) return false;
    *out = std::string(strings.data() + index);
    return true;
  };
  for (uint64_t index : needed) {
    std::string name;
    if (!text(index, &name) || name.empty()) {
      *error = "unusable library name";
      return false;
    }
    // A name with a slash is a path the loader opens as written: any file
    // of the host.
    if (name.find('/') != std::string::npos) {
      *error = "library name with a path: " + name;
      return false;
    }
    info->needed.push_back(name);
  }
  auto split = [&](const std::vector<uint64_t>& indexes,
                   std::vector<std::string>* dirs) {
    for (uint64_t index : indexes) {
      std::string value;
      if (!text(index, &value)) continue;
      for (const std::string& dir : SplitPath(value)) {
        if (dirs->size() == kMaxSearchDirectories) {
          *error = "more than " + std::to_string(kMaxSearchDirectories) +
                   " library search directories";
          return false;
        }
        dirs->push_back(dir);
      }
    }
    return true;
  };
  return split(rpath, &info->rpath) && split(runpath, &info->runpath);
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// $ORIGIN (and ${ORIGIN}) is the directory of the object's real file, as
// the loader computes it. Other dynamic tokens are not expanded: such a
// directory is skipped.
bool ExpandOrigin(const std::string& dir, const std::string& origin,
                  std::string* out) {
  std::string result;
  for (size_t i = 0; i < dir.size();) {
    if (dir.compare(i, 7, "$ORIGIN") == 0) {
      result += origin;
      i += 7;
    } else if (dir.compare(i, 9, "${ORIGIN}") == 0) {
      result += origin;
      i += 9;
    } else if (dir[i] == '$') {
      return false;
    } else {
      result += dir[i++];
    }
  }
  *out = result;
  return true;
}

std::vector<std::string> StandardDirectories(int elf_class) {
  if (elf_class == 64) {
    return {"/lib/x86_64-linux-gnu",
            "/usr/lib/x86_64-linux-gnu",
            "/lib64",
            "/usr/lib64",
            "/lib",
            "/usr/lib"};
  }
  return {"/lib/i386-linux-gnu",
          "/usr/lib/i386-linux-gnu",
          "/lib32",
          "/usr/lib32",
          "/lib",
          "/usr/lib"};
}

// The resolved form of |path|, or empty when it does not exist.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return "";
  return resolved;
}

// The system loaders of each class: a program names its interpreter, and
// whatever it names is placed in its root and may be executed there, so
// only these are accepted.
std::vector<std::string> SystemLoaders(int elf_class) {
  if (elf_class == 64) {
    return {"/lib64/ld-linux-x86-64.so.2",
            "/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2"};
  }
  return {"/lib/ld-linux.so.2", "/lib/i386-linux-gnu/ld-linux.so.2"};
}

bool CheckInterpreter(const ElfObjectInfo& program, std::string* error) {
  const std::string& name = program.interpreter;
  const std::string resolved = RealPath(name);
  bool listed = false, resolved_listed = false;
  for (const std::string& loader : SystemLoaders(program.elf_class)) {
    if (name == loader) listed = true;
    const std::string loader_resolved = RealPath(loader);
    if (!resolved.empty() && resolved == loader_resolved) {
      resolved_listed = true;
    }
  }
  if (!listed || !resolved_listed) {
    *error = "interpreter " + name + " is not the system loader";
    return false;
  }
  ElfObjectInfo loader;
  std::string why;
  if (!ReadElfObject(name, &loader, &why) ||
      loader.elf_class != program.elf_class) {
    *error = "interpreter " + name + " is not a loader of the program's class";
    return false;
  }
  return true;
}

// True when the directory |resolved| (a real path) is one the module may
// take libraries from: under the program's own directory, or a system one.
bool AllowedSearchDirectory(const std::string& resolved,
                            const std::string& program_dir,
                            const std::set<std::string>& system_dirs) {
  if (resolved.empty()) return false;
  if (system_dirs.count(resolved) != 0) return true;
  if (program_dir == "/") return true;
  return resolved == program_dir ||
         resolved.compare(0, program_dir.size() + 1, program_dir + "/") == 0;
}

// True when |path| is a regular file of the wanted class and machine: the
// loader skips libraries of the other class in a shared directory.
bool MatchingLibrary(const std::string& path, int elf_class, int machine) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return false;
  }
  ElfObjectInfo info;
  std::string ignored;
  return ReadElfObject(path, &info, &ignored) && info.elf_class == elf_class &&
         info.machine == machine;
}

void AddConfigDirectories(const std::string& path, int depth,
                          std::vector<std::string>* dirs) {
  if (depth > kMaxIncludeDepth) return;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    if (word == "include") {
      std::string pattern;
      while (words >> pattern) {
        if (pattern[0] != '/') pattern = DirectoryOf(path) + "/" + pattern;
        glob_t matches;
        if (glob(pattern.c_str(), 0, nullptr, &matches) == 0) {
          for (size_t i = 0; i < matches.gl_pathc; ++i) {
            AddConfigDirectories(matches.gl_pathv[i], depth + 1, dirs);
          }
        }
        globfree(&matches);
      }
    } else if (word == "hwcap") {
      continue;  // an old form naming no directory
    } else if (word[0] == '/') {
      // "dir=TYPE" names a directory with a library type.
      size_t equals = word.find('=');
      if (equals != std::string::npos) word.erase(equals);
      dirs->push_back(word);
    }
  }
}

}  // namespace

bool ReadElfObject(const std::string& path, ElfObjectInfo* info,
                   std::string* error) {
  vesk::ScopedDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) {
    *error = std::string("cannot read: ") + strerror(errno);
    return false;
  }
  unsigned char ident[EI_NIDENT];
  if (!ReadAt(file.desc(), 0, ident, sizeof(ident)) ||
      memcmp(ident, ELFMAG, SELFMAG) != 0) {
    *error = "not an ELF file";
    return false;
  }
  if (ident[EI_DATA] != ELFDATA2LSB) {
    *error = "not a little-endian ELF file";
    return false;
  }
  *info = ElfObjectInfo();
  bool ok;
  if (ident[EI_CLASS] == ELFCLASS64) {
    info->elf_class = 64;
    ok =
        ReadObject<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(file.desc(), info, error);
  } else if (ident[EI_CLASS] == ELFCLASS32) {
    info->elf_class = 32;
    ok =
        ReadObject<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(file.desc(), info, error);
  } else {
    *error = "unknown ELF class";
    return false;
  }
  if (ok && info->machine != (info->elf_class == 64 ? EM_X86_64 : EM_386)) {
    *error = "not an x86 program";
    return false;
  }
  return ok;
}

std::vector<std::string> LoaderConfigDirectories(const std::string& path) {
  std::vector<std::string> dirs;
  AddConfigDirectories(path, 0, &dirs);
  return dirs;
}

bool FindElfLoadSet(const std::string& path, ElfLoadSet* load_set,
                    std::string* error, const std::string& ld_so_conf) {
  ElfObjectInfo program;
  if (!ReadElfObject(path, &program, error)) return false;
  *load_set = ElfLoadSet();
  load_set->elf_class = program.elf_class;
  if (program.interpreter.empty()) return true;
  if (program.interpreter[0] != '/') {
    *error = "relative interpreter path " + program.interpreter;
    return false;
  }
  if (!CheckInterpreter(program, error)) return false;
  load_set->files.push_back(program.interpreter);
  const std::vector<std::string> config_dirs =
      LoaderConfigDirectories(ld_so_conf);
  const std::vector<std::string> standard_dirs =
      StandardDirectories(program.elf_class);
  // DT_RPATH and DT_RUNPATH may name only these places once resolved.
  const std::string program_dir = DirectoryOf(RealPath(path));
  std::set<std::string> system_dirs;
  for (const auto* list : {&config_dirs, &standard_dirs}) {
    for (const std::string& dir : *list) {
      const std::string resolved = RealPath(dir);
      if (!resolved.empty()) system_dirs.insert(resolved);
    }
  }

  struct Pending {
    std::string path;
    ElfObjectInfo info;
    std::string origin;  // the directory of its real file, for $ORIGIN
  };
  std::deque<Pending> queue;
  const std::string program_origin = program_dir;
  queue.push_back({path, program, program_origin});
  std::set<std::string> found_names;
  std::set<std::string> files(load_set->files.begin(), load_set->files.end());
  while (!queue.empty()) {
    Pending object = std::move(queue.front());
    queue.pop_front();
    if (object.info.needed.empty()) continue;
    // The object's search directories, resolved once for all its names.
    std::vector<std::string> dirs;
    auto add_expanded = [&](const std::vector<std::string>& list,
                            const std::string& origin) {
      for (const std::string& dir : list) {
        std::string expanded;
        if (!ExpandOrigin(dir, origin, &expanded)) continue;
        if (AllowedSearchDirectory(RealPath(expanded), program_dir,
                                   system_dirs)) {
          dirs.push_back(expanded);
        }
      }
    };
    // DT_RPATH counts only without DT_RUNPATH, the program's too.
    if (object.info.runpath.empty()) {
      add_expanded(object.info.rpath, object.origin);
      if (object.path != path && program.runpath.empty()) {
        add_expanded(program.rpath, program_origin);
      }
    }
    add_expanded(object.info.runpath, object.origin);
    dirs.insert(dirs.end(), config_dirs.begin(), config_dirs.end());
    dirs.insert(dirs.end(), standard_dirs.begin(), standard_dirs.end());
    for (const std::string& name : object.info.needed) {
      if (found_names.count(name) != 0) continue;
      std::vector<std::string> candidates;
      for (const std::string& dir : dirs) {
        candidates.push_back(dir + "/" + name);
      }
      std::string chosen;
      for (const std::string& candidate : candidates) {
        if (MatchingLibrary(candidate, program.elf_class, program.machine)) {
          chosen = candidate;
          break;
        }
      }
      if (chosen.empty()) {
        *error = "library " + name + " needed by " + object.path + " not found";
        return false;
      }
      found_names.insert(name);
      if (files.insert(chosen).second) {
        load_set->files.push_back(chosen);
        if (load_set->files.size() > kMaxLibraries) {
          *error = "more than " + std::to_string(kMaxLibraries) + " libraries";
          return false;
        }
        Pending library;
        library.path = chosen;
        library.origin = DirectoryOf(RealPath(chosen));
        if (!ReadElfObject(chosen, &library.info, error)) {
          *error = chosen + ": " + *error;
          return false;
        }
        queue.push_back(std::move(library));
      }
    }
  }
  return true;
}

}  // namespace vesk_host
