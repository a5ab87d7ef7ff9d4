#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and UBSan;
# x86-64 only) in build-fuzz/ and runs each for a time budget, seeded with
# its kept corpus fuzz/corpus/<target>/.
#
#   ./fuzz.sh [seconds] [target...]    default: 60 s each, every target
#
# New interesting inputs go to a scratch directory that is removed at the
# end (the kept corpus changes only by hand). An input that finds a fault
# (crash, leak, timeout, running out of memory) is copied into the target's
# kept corpus as a regression case, where ./test.sh replays it from then
# on; the run then ends with a nonzero status after naming every such file.
set -euo pipefail
cd "$(dirname "$0")"

seconds=${1:-60}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [seconds] [target...]" >&2
  exit 2
fi
shift || true

./scripts/install-deps.sh

if (($#)); then
  targets=("$@")
else
  targets=()
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
for target in "${targets[@]}"; do
  if [ ! -d "fuzz/corpus/$target" ]; then
    echo "$0: no fuzz target $target (no fuzz/corpus/$target)" >&2
    exit 2
  fi
done

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVESK_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vesk-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

faults=()
for target in "${targets[@]}"; do
  work="$scratch/$target"
  mkdir -p "$work/new" "$work/artifacts"
  echo "fuzz: $target for $seconds s"
  status=0
  # The scratch directory comes first: libFuzzer writes new inputs there.
  build-fuzz/bin/"$target" -max_total_time="$seconds" -timeout=25 \
    -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" \
    "$work/new" "fuzz/corpus/$target" >"$work/log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
  found=$(find "$work/artifacts" -type f | sort)
  if ((status == 0)) && [ -z "$found" ]; then
    echo "fuzz: $target: no finding (${runs:-?} runs, $(ls "$work/new" | wc -l) new inputs in scratch)"
    continue
  fi
  echo "fuzz: $target FOUND A FAULT (exit status $status); the log ends:" >&2
  tail -40 "$work/log" | sed 's/^/  | /' >&2
  if [ -z "$found" ]; then
    cp "$work/log" "fuzz-$target.log"
    faults+=("$target: no input saved; the whole log is fuzz-$target.log")
  fi
  for file in $found; do
    kept="fuzz/corpus/$target/$(basename "$file")"
    cp "$file" "$kept"
    faults+=("$target: $kept (replay: build-fuzz/bin/$target $kept)")
  done
done

if ((${#faults[@]})); then
  echo >&2
  echo "fuzz: faults found; each input is kept as a regression case:" >&2
  printf '  %s\n' "${faults[@]}" >&2
  exit 1
fi
echo "fuzz: no finding in ${#targets[@]} target(s), $seconds s each"
