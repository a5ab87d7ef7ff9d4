#!/usr/bin/env bash
# Runs the main job: the particle module in vesk-host.
#
#   ./run.sh              serves the particle page on http://127.0.0.1:8080/
#   ./run.sh --port N     the same on port N
#   ./run.sh --headless   the headless demo: a short built-in page script
#                         (host/demo/demo.page) played on the particle
#                         module, frames written as PNG files
set -euo pipefail
cd "$(dirname "$0")"

usage() {
  echo "usage: ./run.sh [--port N | --headless]" >&2
  exit 2
}

mode=serve
port=8080
while (($#)); do
  case "$1" in
    --headless) mode=headless; shift ;;
    --port)
      [[ $# -ge 2 && $2 =~ ^[0-9]+$ && $2 -le 65535 ]] || usage
      port=$2; shift 2 ;;
    *) usage ;;
  esac
done

./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

if [ "$mode" = headless ]; then
  cmake --build build -j"$(nproc)" --target vesk-host particle_module
  out_dir=build/headless-demo
  mkdir -p "$out_dir"
  ./build/bin/vesk-host --headless host/demo/demo.page --out-dir "$out_dir"
  echo "The demo's frames are PNG files in $out_dir/frames/."
  exit 0
fi

targets=(vesk-host particle_module tone_module)
if grep -q '^VESK_BUILD_I386:BOOL=ON' build/CMakeCache.txt; then
  targets+=(particle_module_i386 tone_module_i386)
fi
cmake --build build -j"$(nproc)" --target "${targets[@]}"

echo
echo "The particle page: http://127.0.0.1:$port/ (open it in a browser);"
echo "the tone page: http://127.0.0.1:$port/tone.html."
echo "Press Ctrl-C to stop the host."
echo
exec ./build/bin/vesk-host --port "$port"
