#!/bin/sh
# Runs COMMAND [ARGS...] with the openbox window manager on the current X
# display (run it under with-xvfb.sh), so that minimising, maximising and
# window placement behave as on a desktop. Stops openbox after; exits with
# COMMAND's status.
set -eu

if [ "$#" -eq 0 ] || [ -z "${DISPLAY:-}" ]; then
  echo "usage: DISPLAY=... $0 COMMAND [ARGS...]" >&2
  exit 2
fi

peer_name=openbox
. "$(dirname "$0")/background-peer.sh"

# A private configuration folder: no user's autostart or menus.
mkdir -p "$scratch/config"
XDG_CONFIG_HOME="$scratch/config" openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
peer_pid=$!
# The manager is up once the root window names it.
names_manager() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for_peer "$scratch/openbox.log" names_manager

status=0
"$@" || status=$?
exit "$status"
