#!/usr/bin/env bash
# Runs the main job. Until the particle page exists in the host, this builds
# and runs the particle kernel benchmark.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target bench_particle_kernels
echo "The particle page is not built yet; running the kernel benchmark instead."
exec ./build/bin/bench_particle_kernels "$@"
