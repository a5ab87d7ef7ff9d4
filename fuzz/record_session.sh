#!/usr/bin/env bash
# Records a headless session of the particle module (fuzz/session.page) with
# the recording module and keeps both directions as seeds:
#   what the module received -> fuzz/corpus/module_server_fuzzer/
#   what the module sent     -> fuzz/corpus/browser_services_fuzzer/
# both as session-particle.bin. Needs the normal build (build/).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --build build -j"$(nproc)" --target vesk-host recording_particle_module
record=$(mktemp -d "${TMPDIR:-/tmp}/vesk-record.XXXXXX")
trap 'rm -rf "$record"' EXIT
VESK_RECORD_DIR="$record" build/bin/vesk-host --headless fuzz/session.page \
  build/bin/recording_particle_module
mkdir -p fuzz/corpus/module_server_fuzzer fuzz/corpus/browser_services_fuzzer
cp "$record/received.bin" fuzz/corpus/module_server_fuzzer/session-particle.bin
cp "$record/sent.bin" fuzz/corpus/browser_services_fuzzer/session-particle.bin
echo "recorded: $(stat -c %s "$record/received.bin") bytes received," \
  "$(stat -c %s "$record/sent.bin") bytes sent"
