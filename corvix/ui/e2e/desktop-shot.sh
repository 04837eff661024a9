#!/bin/sh
# The desktop window shows the same front end: starts `corvix` on the current X
# display (run it under tests/peers/with-xvfb.sh) with private data folders, waits
# for the main layout to draw, saves one screenshot of the screen and checks that
# it is not blank.
#
#   desktop-shot.sh <path of the corvix binary> <screenshot file>
set -eu

if [ "$#" -ne 2 ]; then
  echo "usage: $0 <corvix binary> <screenshot file>" >&2
  exit 2
fi
binary=$1
shot=$2
min_colours=600

scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvix-desktop-shot.XXXXXX")
app_pid=
cleanup() {
  if [ -n "$app_pid" ]; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

mkdir -p "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/runtime" "$(dirname "$shot")"
chmod 700 "$scratch/runtime"
XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
  XDG_RUNTIME_DIR="$scratch/runtime" "$binary" >"$scratch/out.log" 2>&1 &
app_pid=$!

# The page draws a while after the window maps; take the shot once the screen
# holds enough colours, for at most 60 seconds (sanitizer builds start slowly).
colours=0
tries=0
while [ "$tries" -lt 120 ]; do
  sleep 0.5
  tries=$((tries + 1))
  if ! kill -0 "$app_pid" 2>/dev/null; then
    echo "$0: corvix exited early:" >&2
    cat "$scratch/out.log" >&2
    exit 1
  fi
  import -window root "$shot" 2>/dev/null || continue
  colours=$(identify -format '%k' "$shot")
  [ "$colours" -ge "$min_colours" ] && break
done

if [ "$colours" -lt "$min_colours" ]; then
  echo "$0: the desktop window looks blank ($colours colours in $shot)" >&2
  cat "$scratch/out.log" >&2
  exit 1
fi
echo "desktop shot: ok ($colours colours in $shot)"
