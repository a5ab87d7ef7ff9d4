// The ways a test module runs, for tests that start one in each: the x86-64
// flavour and, where the 32-bit flavour is built, that one natively and
// under the emulator (where qemu-i386 is on PATH).
#ifndef HOST_TESTING_MODULE_FLAVOUR_TEST_SUPPORT_H_
#define HOST_TESTING_MODULE_FLAVOUR_TEST_SUPPORT_H_

#include <string>
#include <vector>

#include "host/module/launcher.h"

namespace vesk_host {
namespace module_flavour_test {

struct Flavour {
  std::string module;  // the program's name in build/bin
  bool emulate;        // run with ModuleConfinement::emulate_i386
};

// The flavours of |module| that can run here; a note for each one that
// cannot goes to |skipped|.
inline std::vector<Flavour> RunnableFlavours(const std::string& module,
                                             std::string* skipped) {
  std::vector<Flavour> flavours = {{module, false}};
#if defined(VESK_HOST_TEST_I386)
  flavours.push_back({module + "_i386", false});
  if (!FindOnPath("qemu-i386").empty()) {
    flavours.push_back({module + "_i386", true});
  } else {
    *skipped = "skipped under the emulator: qemu-i386 is not on PATH";
  }
#else
  (void)skipped;
#endif
  return flavours;
}

}  // namespace module_flavour_test
}  // namespace vesk_host

#endif  // HOST_TESTING_MODULE_FLAVOUR_TEST_SUPPORT_H_
