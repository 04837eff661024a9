#!/bin/sh
# Runs COMMAND [ARGS...] against a private Xvfb server (one 1280x900x24
# screen) that may be stopped and comes back on the same display: whenever
# the server ends, a new one starts in its place. The server's process id is
# in the file that ZEMBRIK_XVFB_PID_FILE names. Exits with COMMAND's status;
# 124 when the time bound (seconds in ZEMBRIK_PEER_TIMEOUT, default 300) runs
# out.
set -eu

if [ "$#" -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi

peer_name=xvfb-restart
. "$(dirname "$0")/background-peer.sh"

stop_peer() {
  touch "$scratch/stop"
  if [ -n "$peer_pid" ]; then
    kill "$(cat "$scratch/xvfb.pid" 2>/dev/null)" 2>/dev/null || true
    wait "$peer_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}

# A display number of its own, away from the low numbers that servers
# choosing their own (-displayfd) take first.
free_display() {
  tries=0
  while [ "$tries" -lt 50 ]; do
    n=$((600 + $(od -An -N2 -tu2 /dev/urandom) % 300))
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      echo "$n"
      return 0
    fi
    tries=$((tries + 1))
  done
  return 1
}
display=$(free_display)

# Starts the server again each time it ends, at most 50 times.
serve() {
  starts=0
  while [ ! -e "$scratch/stop" ] && [ "$starts" -lt 50 ]; do
    Xvfb ":$display" -screen 0 1280x900x24 -nolisten tcp -noreset 2>>"$scratch/xvfb.log" &
    echo $! >"$scratch/xvfb.pid"
    wait $! || true
    starts=$((starts + 1))
    # A start that fails at once (the old server's lock not yet gone) is
    # tried again a moment later rather than 50 times in a row.
    sleep 0.1
  done
}
serve &
peer_pid=$!
answers() { DISPLAY=":$display" xdpyinfo >/dev/null 2>&1; }
wait_for_peer "$scratch/xvfb.log" answers
DISPLAY=":$display"
ZEMBRIK_XVFB_PID_FILE="$scratch/xvfb.pid"
export DISPLAY ZEMBRIK_XVFB_PID_FILE
unset WAYLAND_DISPLAY

status=0
timeout --kill-after=10 "${ZEMBRIK_PEER_TIMEOUT:-300}" "$@" || status=$?
exit "$status"
