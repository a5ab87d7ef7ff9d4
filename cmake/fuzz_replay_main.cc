// The main routine of a fuzz target built without libFuzzer: runs
// LLVMFuzzerTestOneInput once on every file of the corpus directories named
// on the command line (in name order), so that the kept corpus replays as a
// regression test with any compiler. Fails when a directory is missing or
// empty; a fault in the code under test ends the run as it would the
// fuzzer's.
// 64-bit inode numbers and offsets in the 32-bit flavour too: without them
// readdir fails on file systems with large inode numbers.
#define _FILE_OFFSET_BITS 64

#include <dirent.h>
#include <errno.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc,
                                                          char*** argv);

namespace {

bool ListFiles(const std::string& directory, std::vector<std::string>* out) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return false;
  errno = 0;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name[0] != '.') out->push_back(directory + "/" + name);
    errno = 0;
  }
  bool listed = errno == 0;
  closedir(dir);
  return listed;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR...\n", argv[0]);
    return 2;
  }
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (!ListFiles(argv[i], &files)) {
      std::fprintf(stderr, "%s: cannot read the corpus directory %s\n",
                   argv[0], argv[i]);
      return 2;
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "%s: the corpus is empty\n", argv[0]);
    return 2;
  }
  std::sort(files.begin(), files.end());
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], path.c_str());
      return 2;
    }
    // The input in a buffer of its own exact size, as the fuzzer gives it,
    // so that a read past its end is caught by the sanitizer build.
    std::vector<uint8_t> exact(bytes);
    LLVMFuzzerTestOneInput(exact.data(), exact.size());
  }
  std::printf("%s: replayed %zu input(s)\n", argv[0], files.size());
  return 0;
}
