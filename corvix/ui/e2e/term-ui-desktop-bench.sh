#!/bin/sh
# The terminal-output benchmark in the desktop window (run it under
# tests/peers/with-xvfb.sh): the page runs the rounds itself and logs the
# result line; this prints it, after the peak resident sizes of the run (the
# page's web process, whose JS heap WebKit does not expose, and the host) and
# the floor that the pseudo terminal alone sets (pty-floor.py).
# Same bytes and anchor as term-ui-bench.mjs.
#
#   term-ui-desktop-bench.sh <path of the corvix binary>
set -eu

if [ "$#" -ne 1 ]; then
  echo "usage: $0 <corvix binary>" >&2
  exit 2
fi
binary=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvix-desktop-bench.XXXXXX")
app_pid=
cleanup() {
  if [ -n "$app_pid" ]; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

mkdir -p "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/runtime" "$scratch/home"
chmod 700 "$scratch/runtime"
HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
  XDG_RUNTIME_DIR="$scratch/runtime" ZEMBRIK_PAGE_QUERY="e2e=terminal&bench=term-ui-desktop" \
  "$binary" >"$scratch/out.log" 2>&1 &
app_pid=$!

# Resident size of a process in kB; 0 once it is gone.
rss_kb() {
  awk '/^VmRSS:/ { print $2; found = 1 } END { if (!found) print 0 }' "/proc/$1/status" 2>/dev/null || echo 0
}
host_peak=0
page_peak=0
sample_memory() {
  kb=$(rss_kb "$app_pid")
  if [ "$kb" -gt "$host_peak" ]; then host_peak=$kb; fi
  for child in $(pgrep -P "$app_pid" -x WebKitWebProces || true); do
    kb=$(rss_kb "$child")
    if [ "$kb" -gt "$page_peak" ]; then page_peak=$kb; fi
  done
}

# A warm-up and nine rounds of 50 MB each way; at most 15 minutes.
tries=0
while [ "$tries" -lt 1800 ]; do
  sleep 0.5
  sample_memory
  if grep -q "term-ui-desktop: " "$scratch/out.log"; then
    grep -o "rounds: .*" "$scratch/out.log" || true
    grep -o "ours min .*" "$scratch/out.log" || true
    grep -o "ratio by round: .*" "$scratch/out.log" || true
    echo "peak memory: page web process RSS $((page_peak / 1024)) MB, host RSS $((host_peak / 1024)) MB"
    kill "$app_pid" 2>/dev/null || true
    echo "pty floor: $(/usr/bin/python3 "$(dirname "$0")/pty-floor.py" 50) ms for the same command read from a bare pseudo terminal"
    line=$(grep -o "term-ui-desktop: .*" "$scratch/out.log" | head -n 1)
    echo "$line"
    case "$line" in *failed*) exit 1 ;; esac
    exit 0
  fi
  if ! kill -0 "$app_pid" 2>/dev/null; then
    echo "term-ui-desktop: corvix exited" >&2
    tail -20 "$scratch/out.log" >&2
    exit 1
  fi
  tries=$((tries + 1))
done
echo "term-ui-desktop: no result within 15 minutes" >&2
exit 1
