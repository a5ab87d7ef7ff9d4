#!/usr/bin/env bash
# Runs the main job: the particle module in vesk-host.
#
#   ./run.sh              the headless demo (the particle page in a browser
#                         window is not built yet)
#   ./run.sh --headless   the headless demo: a short built-in page script
#                         (host/demo/demo.page) played on the particle
#                         module, frames written as PNG files
set -euo pipefail
cd "$(dirname "$0")"

mode="${1:-}"
case "$mode" in
  --headless) ;;
  "") echo "The particle page is not built yet; running the headless demo instead." ;;
  *) echo "usage: ./run.sh [--headless]" >&2; exit 2 ;;
esac

./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target vesk-host particle_module

out_dir=build/headless-demo
mkdir -p "$out_dir"
./build/bin/vesk-host --headless host/demo/demo.page --out-dir "$out_dir"
echo "The demo's frames are PNG files in $out_dir/frames/."
