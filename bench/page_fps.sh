#!/usr/bin/env bash
# Frames drawn and shown, processors busy and the largest particle count at
# 60 fps of the particle page against plain JavaScript and WebAssembly pages
# in headless Chromium (bench/page_fps.mjs). Builds what it needs first, runs
# the particle kernel benchmark before the pages (so that the two never
# share the machine) and appends its figures to the one summary line.
#
#   bench/page_fps.sh [SECONDS]     SECONDS a case, at least 5 (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" \
  --target vesk-host particle_module particle_module_i386 \
  bench_particle_kernels >&2

# The kernel benchmark's fields that the page summary carries ("na" for any
# it does not print).
kernel_fields=(count_vs_floor step_ms_1m_threads step_floor_ratio_4m)
kernel_summary=""
if kernel_output=$(build/bin/bench_particle_kernels); then
  printf '%s\n' "$kernel_output" >&2
  kernel_summary=$(printf '%s\n' "$kernel_output" | grep '^summary ' | tail -n 1 || true)
else
  echo "page_fps: bench_particle_kernels failed" >&2
fi
extra=""
for field in "${kernel_fields[@]}"; do
  value=na
  for word in $kernel_summary; do
    if [[ $word == "$field="* ]]; then value=${word#*=}; fi
  done
  extra+=" $field=$value"
done

PAGE_FPS_SUMMARY_EXTRA="${extra# }" \
  exec node bench/page_fps.mjs build/bin/vesk-host "${1:-5}"
