#!/usr/bin/env bash
# Frames drawn and shown, processors busy and the largest particle count at
# 60 fps of the particle page against plain JavaScript and WebAssembly pages
# in headless Chromium (bench/page_fps.mjs). Builds what it needs first, runs
# the particle kernel benchmark before the pages (so that the two never
# share the machine) and appends its figures to the one summary line. The
# host gives each module a 4 GiB address space, the most a WebAssembly page
# may have, so that the particle page's largest count is not held to the
# default 1 GiB.
#
#   bench/page_fps.sh [SECONDS]     SECONDS a case, at least 5 (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh >&2
# At most 8 compile jobs: the machine may be shared.
build_jobs=$(nproc)
build_jobs=$((build_jobs < 8 ? build_jobs : 8))
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$build_jobs" \
  --target vesk-host particle_module particle_module_i386 \
  bench_particle_kernels >&2
# The WebAssembly peers, where this tree has them (and clang can build them).
targets=$(cmake --build build --target help 2>/dev/null || true)
if grep -qw wasm_particles <<<"$targets"; then
  cmake --build build -j"$build_jobs" --target wasm_particles >&2 ||
    echo "page_fps: the WebAssembly peers did not build" >&2
fi

# The kernel benchmark's fields that the page summary carries ("na" for any
# it does not print).
kernel_fields=(step_ms_1m_threads step_floor_ratio_4m)
kernel_summary=""
if kernel_output=$(build/bin/bench_particle_kernels); then
  printf '%s\n' "$kernel_output" >&2
  kernel_summary=$(printf '%s\n' "$kernel_output" |
                   grep '^summary ' | tail -n 1 || true)
else
  echo "page_fps: bench_particle_kernels failed" >&2
fi
read -ra kernel_words <<<"$kernel_summary"
# The count whose floor step fits one 60 Hz frame: the page benchmark sets
# its own largest count at 60 fps against it (count_vs_floor).
floor_count_60=""
for word in "${kernel_words[@]}"; do
  if [[ $word == floor_count_60=* ]]; then floor_count_60=${word#*=}; fi
done
extra=""
for field in "${kernel_fields[@]}"; do
  value=na
  for word in "${kernel_words[@]}"; do
    if [[ $word == "$field="* ]]; then value=${word#*=}; fi
  done
  extra+=" $field=$value"
done

PAGE_FPS_FLOOR_COUNT_60="$floor_count_60" \
  PAGE_FPS_SUMMARY_EXTRA="${extra# }" \
  exec node bench/page_fps.mjs build/bin/vesk-host "${1:-5}" \
  --module-memory-mb 4096
