// Where vesk-host finds its files: its own directory (the built-in modules
// sit beside it), the web folder it serves by default and the guides its
// help points at. An installed host uses the folders of its installation,
// found relative to its own executable so that the installation can be
// moved; a host run from the build tree uses the source tree's.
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

// The guides the help names: README.md (running, serving, page scripts,
// confinement) and modules.md (writing a module).
struct GuidePaths {
  std::string readme;
  std::string modules;
};

// The installed documentation folder relative to the installed bin
// directory ("../share/doc/vesk" in the usual layout).
const char* InstalledDocDirFromBin();

// The guides of an installation whose programs are in
// |executable_directory| (as absolute paths without "..") when its
// documentation folder holds README.md, otherwise |fallback|.
GuidePaths GuidesBeside(const std::string& executable_directory,
                        const GuidePaths& fallback);

// GuidesBeside(ExecutableDirectory(), the source tree's guides).
GuidePaths DefaultGuides();

}  // namespace vesk_host

#endif  // HOST_APP_INSTALL_LAYOUT_H_
