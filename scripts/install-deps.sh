#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the host need.
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

packages=(
  build-essential  # the compilers and make
  cmake            # the build
  ccache           # used by the build when present; shared between builds
  g++-multilib     # the 32-bit flavour of the module (-m32)
  qemu-user        # runs 32-bit programs where the kernel cannot
  doctest-dev      # every test program
  libpng-dev       # the host writes frames as PNG files
  libcli11-dev     # the host's command line
  libboost-dev     # the host's web server (Beast, Asio)
)

missing=()
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" \
    || missing+=("$pkg")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
