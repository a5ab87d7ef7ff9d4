// The files the dynamic loader opens to start an ELF program: its
// interpreter (PT_INTERP) and the closure of its DT_NEEDED libraries, found
// the way the loader finds them (DT_RPATH and DT_RUNPATH with $ORIGIN, the
// directories of /etc/ld.so.conf and the files it includes, then the
// standard directories of the program's ELF class). Only the files are
// read; nothing is executed. The module's confined root holds exactly
// these files, so what a program may name is narrowed: one interpreter,
// the system loader of its class; one dynamic segment; library names
// without a slash; and search directories that resolve under the
// program's own directory or to a system one (others are skipped).
#ifndef HOST_MODULE_ELF_DEPENDENCIES_H_
#define HOST_MODULE_ELF_DEPENDENCIES_H_

#include <string>
#include <vector>

namespace vesk_host {

struct ElfObjectInfo {
  int elf_class = 0;        // 32 or 64
  int machine = 0;          // e_machine
  std::string interpreter;  // PT_INTERP; empty for a static program
  std::vector<std::string> needed;
  std::vector<std::string> rpath;    // DT_RPATH, split at ':'
  std::vector<std::string> runpath;  // DT_RUNPATH, split at ':'
};

// Reads the headers of the ELF file |path|. False with |error| set when it
// is no little-endian x86 ELF file or its headers do not hold together.
bool ReadElfObject(const std::string& path, ElfObjectInfo* info,
                   std::string* error);

struct ElfLoadSet {
  int elf_class = 0;
  // The interpreter and every library, as the paths the loader opens
  // (through symbolic links as written; the root replicates the links).
  std::vector<std::string> files;
};

// The interpreter and library closure of the program |path| (an absolute
// path). A library that cannot be found is an error naming it.
// |ld_so_conf| is the loader's configuration file (/etc/ld.so.conf).
bool FindElfLoadSet(const std::string& path, ElfLoadSet* load_set,
                    std::string* error,
                    const std::string& ld_so_conf = "/etc/ld.so.conf");

// The directories listed by a loader configuration file and the files its
// "include" lines name, in order.
std::vector<std::string> LoaderConfigDirectories(const std::string& path);

}  // namespace vesk_host

#endif  // HOST_MODULE_ELF_DEPENDENCIES_H_
