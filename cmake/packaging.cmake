# `cpack -G DEB` in the build folder: one Debian package of everything
# install.cmake installs (vesk-host and its web folder, the module kit's
# libraries, headers and CMake package, the guides), installed under /usr.
set(CPACK_PACKAGE_NAME "vesk")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vesk")
set(CPACK_PACKAGE_CONTACT "Vesk developers <vesk@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Vesk host and module kit: run sandboxed modules, build your own")
set(CPACK_PACKAGE_DESCRIPTION
    "vesk-host runs Vesk modules headless or in web pages it serves; the kit \
(object-layer headers, static libraries in x86-64 and 32-bit x86 flavours and \
the VeskModule CMake package) builds new modules.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "devel")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "amd64")
# vesk-host's shared libraries (libc, libstdc++, libpng) from dpkg-shlibdeps;
# building modules needs a compiler with 32-bit support and CMake, and
# 32-bit modules run under qemu-i386 where the kernel cannot run them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cmake (>= 3.20), g++-multilib")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qemu-user")
# Executables lose their debug information (the static libraries are never
# stripped: they keep their symbols).
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB")
include(CPack)
