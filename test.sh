#!/usr/bin/env bash
# Checks the include rules, installs what the build needs (idempotent),
# builds both flavours and the sanitizer configuration, and runs every test
# through ctest. Among them kit_hello installs the module kit into a fresh
# prefix, builds examples/hello against it out of tree (both flavours) and
# drives it through the host, and docs_modules_blocks checks the code blocks
# of docs/modules.md against the example's files.
set -euo pipefail
cd "$(dirname "$0")"

# Which folder may include which (README.md, Layout); fails fast.
./scripts/check-includes.sh
./scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")

# AddressSanitizer + UBSan, x86-64 only.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ctest --output-on-failure -j"$jobs")
echo "all tests passed"
