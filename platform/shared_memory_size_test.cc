// The real size of shared memory, as the runtime tells it and as the check
// of stated sizes uses it.
#include "platform/shared_memory_size.h"

#include <doctest/doctest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "platform/runtime.h"
#include "platform/scoped_descriptor.h"

namespace vesk {
namespace {

TEST_CASE("the runtime tells the real size of shared memory") {
  ScopedDescriptor memory(memfd_create("size-test", MFD_CLOEXEC));
  REQUIRE(memory.valid());
  // Not a multiple of the usual 4096-byte page, so a size rounded up to whole pages would fail the
  // check.
  REQUIRE(ftruncate(memory.desc(), 5000) == 0);
  CHECK(Runtime().shared_memory_size(memory.desc()) == 5000);
  CHECK(Runtime().shared_memory_size(-1) == -1);
}

TEST_CASE("a stated size is checked against the real size") {
  ScopedDescriptor memory(memfd_create("size-test", MFD_CLOEXEC));
  REQUIRE(memory.valid());
  REQUIRE(ftruncate(memory.desc(), 4096) == 0);
  struct Case {
    const char* name;
    int32_t desc;
    uint64_t byte_count;
    bool holds;
  };
  // 0x100000000 has 32 zero low bits: cut to 32 bits it would become 0 and pass. The last case
  // asks for 0 bytes yet fails, because a negative descriptor is refused before sizes are
  // compared.
  const Case kCases[] = {
      {"nothing", memory.desc(), 0, true},
      {"all of it", memory.desc(), 4096, true},
      {"one byte more", memory.desc(), 4097, false},
      {"more than 32 bits", memory.desc(), 0x100000000ull, false},
      {"no descriptor", -1, 0, false},
  };
  for (const Case& c : kCases) {
    const std::string case_name = c.name;
    CAPTURE(case_name);
    CHECK(SharedMemoryHolds(c.desc, c.byte_count) == c.holds);
  }
}

TEST_CASE("the size check goes through the runtime table") {
  const RuntimeOperations saved = Runtime();
  // The replacement ignores its argument, so 77 need not be open. It must not be negative, though,
  // or SharedMemoryHolds would return false without asking the table.
  Runtime().shared_memory_size = [](int32_t) -> int64_t { return 100; };
  CHECK(SharedMemoryHolds(77, 100));
  CHECK_FALSE(SharedMemoryHolds(77, 101));
  Runtime() = saved;
}

}  // namespace
}  // namespace vesk
