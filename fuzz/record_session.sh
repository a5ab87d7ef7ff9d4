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
# The module's ObjectRefs in what it received become (n, -2): the n-th most
# recent object the module sent (module_server_fuzzer.cc rewrites them to
# the objects of the fuzzing run).
python3 - "$record/received.bin" "$(cat "$record/pid")" \
  fuzz/corpus/module_server_fuzzer/session-particle.bin <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
pid = struct.pack("<q", int(sys.argv[2]))
at = data.find(pid, 8)
while at >= 8:
    data[at - 8:at + 8] = struct.pack("<Qq", 0, -2)
    at = data.find(pid, at + 8)
open(sys.argv[3], "wb").write(data)
PY
cp "$record/sent.bin" fuzz/corpus/browser_services_fuzzer/session-particle.bin
echo "recorded: $(stat -c %s "$record/received.bin") bytes received," \
  "$(stat -c %s "$record/sent.bin") bytes sent"
