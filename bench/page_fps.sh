#!/usr/bin/env bash
# Frames per second of the particle page against a plain JavaScript page in
# headless Chromium (bench/page_fps.mjs). Builds what it needs first.
#
#   bench/page_fps.sh [SECONDS]     SECONDS a case, at least 5 (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" \
  --target vesk-host particle_module particle_module_i386 >&2

exec node bench/page_fps.mjs build/bin/vesk-host "${1:-5}"
