#!/usr/bin/env bash
# A soak run: the particle module at 100,000 particles for a long time,
# first in the headless host, then (when Chromium is installed) on the
# particle page in headless Chromium, each for MINUTES. It samples the
# frames drawn, the resident memory (VmRSS) of the host and the module and
# their open descriptors once the warm-up is over (a tenth of the run, at
# least 20 s) and at the end, and prints one summary line per part; growth
# between the two samples shows a leak.
#
#   bench/soak.sh [MINUTES]      default 30
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=${1:-30}
if ! [[ "$minutes" =~ ^[0-9]+([.][0-9]+)?$ ]]; then
  echo "usage: $0 [MINUTES]" >&2
  exit 2
fi
seconds=$(awk -v m="$minutes" 'BEGIN { s = int(m * 60); print s < 30 ? 30 : s }')
warmup=$(awk -v s="$seconds" 'BEGIN { w = int(s / 10); print w < 20 ? 20 : w }')

./scripts/install-deps.sh >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target vesk-host particle_module >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-soak.XXXXXX")
host_pid=
cleanup() {
  if [ -n "$host_pid" ]; then kill -KILL "$host_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
fd_count() { ls "/proc/$1/fd" 2>/dev/null | wc -l; }
# The frames done so far, from the progress bar's last redraw.
frames_done() {
  tr '\r' '\n' <"$work/progress" | sed -n 's/.*] \([0-9]*\)\/[0-9]* frames.*/\1/p' |
    tail -1
}
# "host_rss module_rss host_fds module_fds frames"
sample() {
  local module_pid=$1
  echo "$(rss_kib "$host_pid") $(rss_kib "$module_pid")" \
    "$(fd_count "$host_pid") $(fd_count "$module_pid") $(frames_done)"
}

# --- Headless host --------------------------------------------------------
# Far more frames than the run can draw: the circle goes round every 600
# frames with trails, the SSE2 kernel and 100,000 particles.
{
  echo "view 800 600"
  echo "init 100000"
  echo "path circle 400 300 200 100000000 300 1 1"
} >"$work/soak.page"
echo "soak: headless host, 100000 particles, 800x600, $seconds s" \
  "(warm-up $warmup s)"
build/bin/vesk-host --headless "$work/soak.page" --progress \
  >"$work/report" 2>"$work/progress" &
host_pid=$!
module_pid=
for _ in $(seq 100); do
  module_pid=$(pgrep -P "$host_pid" | head -1 || true)
  [ -n "$module_pid" ] && break
  sleep 0.1
done
if [ -z "$module_pid" ]; then
  echo "soak: the host started no module" >&2
  cat "$work/progress" >&2
  exit 1
fi
sleep "$warmup"
read -r h_rss0 m_rss0 h_fd0 m_fd0 frames0 <<<"$(sample "$module_pid")"
start=$(date +%s.%N)
sleep $((seconds - warmup))
read -r h_rss1 m_rss1 h_fd1 m_fd1 frames1 <<<"$(sample "$module_pid")"
end=$(date +%s.%N)
alive=yes
kill -0 "$module_pid" 2>/dev/null || alive=no
kill -INT "$host_pid" 2>/dev/null || true
for _ in $(seq 50); do kill -0 "$host_pid" 2>/dev/null || break; sleep 0.1; done
kill -KILL "$host_pid" 2>/dev/null || true
wait "$host_pid" 2>/dev/null || true
host_pid=
fps=$(awk -v a="$frames0" -v b="$frames1" -v s="$start" -v e="$end" \
  'BEGIN { printf "%.1f", (b - a) / (e - s) }')
echo "summary soak_headless seconds=$seconds frames=$frames1" \
  "fps_after_warmup=$fps module_alive=$alive" \
  "host_rss_kib=$h_rss0->$h_rss1 module_rss_kib=$m_rss0->$m_rss1" \
  "host_fds=$h_fd0->$h_fd1 module_fds=$m_fd0->$m_fd1"

# --- The particle page in headless Chromium --------------------------------
if [ ! -x /usr/bin/chromium ]; then
  echo "soak: no Chromium; the page part is skipped"
  exit 0
fi
node bench/soak_page.mjs build/bin/vesk-host "$seconds" "$warmup"
