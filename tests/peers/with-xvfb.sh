#!/bin/sh
# Runs COMMAND [ARGS...] against a private Xvfb server (one 1280x900x24
# screen on a display number of its own choosing) and stops the server after.
# Exits with COMMAND's status; 124 when the time bound (seconds in
# ZEMBRIK_PEER_TIMEOUT, default 300) runs out.
set -eu

if [ "$#" -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi

peer_name=xvfb
. "$(dirname "$0")/background-peer.sh"

# Xvfb picks a free display and writes its number to fd 3 once it listens.
# -noreset: without it the server resets whenever its last client leaves
# (the start-up probe, a short-lived xclip) and drops connections that
# arrive during the reset.
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp -noreset 3>"$scratch/display" 2>"$scratch/xvfb.log" &
peer_pid=$!
answers() { [ -s "$scratch/display" ] && DISPLAY=":$(cat "$scratch/display")" xdpyinfo >/dev/null 2>&1; }
wait_for_peer "$scratch/xvfb.log" answers
DISPLAY=":$(cat "$scratch/display")"
export DISPLAY
unset WAYLAND_DISPLAY

# WebKit confines its web processes with bubblewrap; where bubblewrap cannot
# make a sandbox (no user namespaces), they have to run unconfined.
if ! bwrap --ro-bind / / --dev /dev --proc /proc --unshare-all true 2>/dev/null; then
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi

status=0
timeout --kill-after=10 "${ZEMBRIK_PEER_TIMEOUT:-300}" "$@" || status=$?
exit "$status"
