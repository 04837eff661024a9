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

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zembrik-openbox.XXXXXX")
wm_pid=
cleanup() {
  if [ -n "$wm_pid" ]; then
    kill "$wm_pid" 2>/dev/null || true
    wait "$wm_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A private configuration folder: no user's autostart or menus.
mkdir -p "$scratch/config"
XDG_CONFIG_HOME="$scratch/config" openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
wm_pid=$!

# The manager is up once the root window names it.
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$wm_pid" 2>/dev/null; then
    echo "$0: openbox did not start:" >&2
    cat "$scratch/openbox.log" >&2
    exit 1
  fi
  sleep 0.1
done

status=0
"$@" || status=$?
exit "$status"
