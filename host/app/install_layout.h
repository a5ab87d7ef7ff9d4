// Where vesk-host finds its files: its own directory (the built-in modules
// sit beside it) and the web folder it serves by default. An installed host
// serves the web folder of its installation, found relative to its own
// executable so that the installation can be moved; a host run from the
// build tree serves the source tree's host/web.
#ifndef HOST_APP_INSTALL_LAYOUT_H_
#define HOST_APP_INSTALL_LAYOUT_H_

#include <string>

namespace vesk_host {

// The directory of the running executable, or "." when it cannot be
// learned.
std::string ExecutableDirectory();

// The installed web folder relative to the installed bin directory
// ("../share/vesk/web" in the usual layout).
const char* InstalledWebRootFromBin();

// The web folder of an installation whose programs are in
// |executable_directory| when that folder exists there, otherwise
// |fallback|.
std::string WebRootBeside(const std::string& executable_directory,
                          const std::string& fallback);

// WebRootBeside(ExecutableDirectory(), the source tree's host/web).
std::string DefaultWebRoot();

}  // namespace vesk_host

#endif  // HOST_APP_INSTALL_LAYOUT_H_
