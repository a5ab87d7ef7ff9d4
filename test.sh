#!/usr/bin/env bash
# Checks the include rules, installs what the build needs (idempotent),
# builds both flavours and the sanitizer configuration, and runs every test
# through ctest.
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
