#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the host need, and
# the browser test's npm packages. Safe to run again: it only calls apt-get
# when something is missing, and npm only when host/browser_test's lock file
# changed since the last install.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential  # the compilers and make
  binutils         # addr2line: the host names the functions of a crashed module
  cmake            # the build
  ccache           # used by the build when present; shared between builds
  g++-multilib     # the 32-bit flavour of the module (-m32)
  qemu-user        # runs 32-bit programs where the kernel cannot
  doctest-dev      # every test program
  libpng-dev       # the host writes frames as PNG files
  libcli11-dev     # the host's command line
  libboost-dev     # the host's web server (Beast, Asio)
  nlohmann-json3-dev  # the host's page-socket messages
  chromium         # the browser test and the page benchmark
  clang            # the fuzz targets (./fuzz.sh: libFuzzer), bench/wasm/
  lld              # wasm-ld: the WebAssembly particle pages (bench/wasm/)
)

missing=()
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" \
    || missing+=("$pkg")
done
# Node.js may come from elsewhere than Debian; only the commands matter.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# playwright-core for the browser test and the page benchmark. It drives
# Debian's chromium; no browser is downloaded.
browser_test=host/browser_test
stamp="$browser_test/node_modules/.vesk-lock-sha256"
lock_sum=$(sha256sum "$browser_test/package-lock.json" | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null)" != "$lock_sum" ]; then
  echo "installing the browser test's npm packages"
  if (cd "$browser_test" &&
      PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund \
        --loglevel=error); then
    echo "$lock_sum" > "$stamp"
  else
    echo "error: npm ci failed in $browser_test" >&2
    exit 1
  fi
fi
