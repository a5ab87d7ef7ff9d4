// The ELF reader and load-set search against hostile programs: small
// synthetic 64-bit ELF files written by the test that name a second
// interpreter, a host file as interpreter or library, or search
// directories outside the program's own directory. Each is refused or
// finds nothing there; an ordinary layout still loads.
#include <doctest/doctest.h>
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/module/elf_dependencies.h"
#include "host/testing/headless_host_test_support.h"

namespace vesk_host {
namespace {

using headless_test::TempDir;

// Each case here goes from a description to bytes to a verdict: Program() fills a SyntheticElf,
// Build() lays it out as file contents, and the loop writes those to mod/prog and calls
// FindElfLoadSet() on it. The table at the end then decides whether a load set or a particular
// error is due. This path is both the interpreter Program() gives by default and the first file
// expected in a load set that is found.
constexpr char kLoader64[] = "/lib64/ld-linux-x86-64.so.2";

// A 64-bit x86 ELF file with the given program headers and dynamic
// entries. One loaded segment covers the whole file at address 0, so a
// string's address is its offset.
struct SyntheticElf {
  // Gives one PT_INTERP header per entry, so two entries make a file with two interpreters and
  // none makes a plain library.
  std::vector<std::string> interpreters;
  // Counts headers only: Build() writes the dynamic entries even at 0, but then no header points
  // at them.
  int dynamic_segments = 0;
  std::vector<std::string> needed;
  std::vector<std::string> runpath;  // one DT_RUNPATH entry each

  std::string Build() const {
    const size_t header_count = 1 + interpreters.size() + dynamic_segments;
    // The strings follow directly after the headers, so their place depends on the header count.
    // With one interpreter and one dynamic segment that is 64 + 3 * 56 = 232.
    const size_t strings_offset =
        sizeof(Elf64_Ehdr) + header_count * sizeof(Elf64_Phdr);
    // Offset 0 of an ELF string table is the empty string, so the first real string lands at 1.
    std::string strings(1, '\0');
    auto add_string = [&](const std::string& text) {
      const size_t at = strings.size();
      strings += text;
      strings += '\0';
      return at;
    };
    std::vector<size_t> interpreter_at;
    for (const std::string& name : interpreters) {
      interpreter_at.push_back(add_string(name));
    }
    std::vector<Elf64_Dyn> entries;
    for (const std::string& name : needed) {
      entries.push_back({DT_NEEDED, {add_string(name)}});
    }
    for (const std::string& dirs : runpath) {
      entries.push_back({DT_RUNPATH, {add_string(dirs)}});
    }
    // DT_STRTAB holds an address, which equals the file offset here, while DT_NEEDED and
    // DT_RUNPATH count from the start of the table.
    entries.push_back({DT_STRTAB, {strings_offset}});
    // Must come after the last add_string(), and before the padding, which is not part of the
    // table. For libinside.so with $ORIGIN/lib the strings start at 1, 29 and 42 and the size is
    // 54.
    entries.push_back({DT_STRSZ, {strings.size()}});
    entries.push_back({DT_NULL, {0}});
    while (strings.size() % 8 != 0) strings += '\0';
    // The headers end on a multiple of 8 and the strings are padded to one, so the entries are
    // aligned: 232 + 56 = 288 in that example.
    const size_t dynamic_offset = strings_offset + strings.size();
    const size_t dynamic_size = entries.size() * sizeof(Elf64_Dyn);
    const size_t file_size = dynamic_offset + dynamic_size;

    Elf64_Ehdr header = {};
    memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_phoff = sizeof(Elf64_Ehdr);
    header.e_ehsize = sizeof(Elf64_Ehdr);
    header.e_phentsize = sizeof(Elf64_Phdr);
    // Has to match the number of segments pushed below, or the offsets worked out from it would
    // point at the wrong bytes.
    header.e_phnum = static_cast<Elf64_Half>(header_count);
    std::vector<Elf64_Phdr> segments;
    Elf64_Phdr load = {};
    load.p_type = PT_LOAD;
    load.p_filesz = load.p_memsz = file_size;
    segments.push_back(load);
    for (size_t i = 0; i < interpreters.size(); ++i) {
      Elf64_Phdr interp = {};
      interp.p_type = PT_INTERP;
      interp.p_offset = interp.p_vaddr = strings_offset + interpreter_at[i];
      // The extra byte is the terminating NUL, which belongs to a PT_INTERP segment.
      interp.p_filesz = interp.p_memsz = interpreters[i].size() + 1;
      segments.push_back(interp);
    }
    // Repeated headers describe the same table, so two_dynamic differs from a loadable program
    // only in their number.
    for (int i = 0; i < dynamic_segments; ++i) {
      Elf64_Phdr dynamic = {};
      dynamic.p_type = PT_DYNAMIC;
      dynamic.p_offset = dynamic.p_vaddr = dynamic_offset;
      dynamic.p_filesz = dynamic.p_memsz = dynamic_size;
      segments.push_back(dynamic);
    }
    std::string file(reinterpret_cast<const char*>(&header), sizeof(header));
    file.append(reinterpret_cast<const char*>(segments.data()),
                segments.size() * sizeof(Elf64_Phdr));
    file += strings;
    file.append(reinterpret_cast<const char*>(entries.data()), dynamic_size);
    return file;
  }
};

SyntheticElf Program(std::vector<std::string> needed,
                     std::vector<std::string> runpath = {}) {
  SyntheticElf elf;
  elf.interpreters = {kLoader64};
  elf.dynamic_segments = 1;
  elf.needed = std::move(needed);
  elf.runpath = std::move(runpath);
  return elf;
}

TEST_CASE("a hostile program's interpreter and libraries stay confined") {
  TempDir temp;
  // mod/prog is the program; mod/lib is its own library directory and
  // outside/ a directory beside it holding a library it must not reach.
  for (const char* dir : {"mod", "mod/lib", "outside"}) {
    // mkdir() makes one level at a time, so "mod" has to precede "mod/lib" in the list.
    REQUIRE(mkdir((temp.path() + "/" + dir).c_str(), 0755) == 0);
  }
  // With no interpreter and no dynamic segment, the library brings in no further files.
  const std::string library = SyntheticElf().Build();
  temp.Write("mod/lib/libinside.so", library);
  temp.Write("outside/liboutside.so", library);
  // A relative link target is resolved from the link's own directory, so mod/escape leads to the
  // outside directory next to mod.
  REQUIRE(symlink("../outside", (temp.path() + "/mod/escape").c_str()) == 0);

  // One more than the 64 allowed. Each entry is a directory that does hold the library, so only
  // the count can cause the refusal.
  std::vector<std::string> many_dirs(65, "$ORIGIN/lib");
  std::string joined;
  for (size_t i = 0; i < 65; ++i) joined += (i ? ":" : "") + many_dirs[i];
  std::vector<std::string> many_names;
  // One more than the 256 allowed, all without a slash, so the name check does not refuse them
  // first.
  for (int i = 0; i < 257; ++i) many_names.push_back("lib" + std::to_string(i));

  auto two_interpreters = Program({});
  // The valid loader stays first, so a reader that stopped at the first PT_INTERP would miss this
  // one.
  two_interpreters.interpreters.push_back("/etc/shadow");
  auto host_file_interpreter = Program({});
  host_file_interpreter.interpreters = {"/etc/shadow"};
  auto other_class_interpreter = Program({});
  other_class_interpreter.interpreters = {"/lib/ld-linux.so.2"};
  auto relative_interpreter = Program({});
  relative_interpreter.interpreters = {"lib64/ld-linux-x86-64.so.2"};
  auto two_dynamic = Program({"libinside.so"}, {"$ORIGIN/lib"});
  two_dynamic.dynamic_segments = 2;

  struct Case {
    std::string name;
    SyntheticElf elf;
    const char* error;     // a part of the error; empty: it loads
    const char* expected;  // a file the load set holds, under temp
  };
  // Directories outside the program's own are skipped rather than refused, so those cases expect
  // the error for a library not found. The libc.so.6 case relies on the machine's own 64-bit
  // library, as the temporary tree holds none.
  const Case cases[] = {
      {"the system loader alone", Program({}), "", ""},
      {"its own library directory", Program({"libinside.so"}, {"$ORIGIN/lib"}),
       "", "/mod/lib/libinside.so"},
      {"a second interpreter", two_interpreters, "more than one interpreter",
       ""},
      {"a host file as interpreter", host_file_interpreter,
       "is not the system loader", ""},
      {"the other class's loader", other_class_interpreter,
       "is not the system loader", ""},
      {"a relative interpreter", relative_interpreter,
       "relative interpreter path", ""},
      {"a second dynamic segment", two_dynamic, "more than one dynamic segment",
       ""},
      {"a library named by path", Program({"/etc/shadow"}),
       "library name with a path", ""},
      {"a library named by relative path", Program({"../outside/x.so"}),
       "library name with a path", ""},
      {"a search directory climbing out",
       Program({"liboutside.so"}, {"$ORIGIN/../outside"}),
       "library liboutside.so needed by", ""},
      {"an absolute search directory elsewhere",
       Program({"liboutside.so"}, {temp.path() + "/outside"}),
       "library liboutside.so needed by", ""},
      {"a link out of its directory",
       Program({"liboutside.so"}, {"$ORIGIN/escape"}),
       "library liboutside.so needed by", ""},
      {"a climb to the root still finds system libraries",
       Program({"libc.so.6"}, {"$ORIGIN/../../../../../.."}), "", ""},
      {"too many search directories", Program({"libinside.so"}, {joined}),
       "more than 64 library search directories", ""},
      {"too many libraries", Program(many_names), "more than 256 needed", ""},
  };
  for (const Case& test : cases) {
    CAPTURE(test.name);
    // Each case overwrites the same file, so $ORIGIN stands for mod throughout.
    const std::string program = temp.Write("mod/prog", test.elf.Build());
    ElfLoadSet load_set;
    std::string error;
    const bool ok = FindElfLoadSet(program, &load_set, &error);
    CAPTURE(error);
    if (*test.error == '\0') {
      REQUIRE(ok);
      // Ends the test on an empty list, which the index below could not survive.
      REQUIRE_FALSE(load_set.files.empty());
      CHECK(load_set.files[0] == kLoader64);
      for (const std::string& file : load_set.files) {
        CHECK(file.find("outside") == std::string::npos);
        // Load sets keep links as written, so a library reached through the link would show
        // "escape" and not "outside".
        CHECK(file.find("escape") == std::string::npos);
      }
      if (*test.expected != '\0') {
        bool found = false;
        for (const std::string& file : load_set.files) {
          found = found || file == temp.path() + test.expected;
        }
        CHECK(found);
      }
    } else {
      CHECK_FALSE(ok);
      // Matching the message as well makes a program refused for the wrong reason fail the test.
      CHECK(error.find(test.error) != std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vesk_host
