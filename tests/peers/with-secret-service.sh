#!/bin/sh
# Runs COMMAND [ARGS...] on a private session bus whose Secret Service is a
# gnome-keyring with a fresh, unlocked default collection in a throwaway home.
# Exits with COMMAND's status; 124 when the time bound (seconds in
# ZEMBRIK_PEER_TIMEOUT, default 300) runs out.
set -eu

if [ "$#" -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zembrik-keyring.XXXXXX")
# The keyring daemon quits with the bus; one retry covers it still closing files.
trap 'rm -rf "$scratch" 2>/dev/null || { sleep 1; rm -rf "$scratch"; }' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

status=0
timeout --kill-after=10 "${ZEMBRIK_PEER_TIMEOUT:-300}" \
  dbus-run-session -- sh -eu -c '
    export HOME="$1"
    shift
    export XDG_DATA_HOME="$HOME/data" XDG_CONFIG_HOME="$HOME/config" \
      XDG_CACHE_HOME="$HOME/cache" XDG_RUNTIME_DIR="$HOME/runtime"
    mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    # Unlocking with a password on stdin creates the login keyring as the
    # default collection. The daemon quits when the bus goes away.
    printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    # The daemon may take the service name and name the default collection a
    # little after it answers: wait (at most 20 s) for both. The service is
    # asked only once the name has its owner, since a call before that would
    # have the bus start a second daemon, one without the unlocked keyring.
    i=0
    until gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true &&
      gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
        --method org.freedesktop.Secret.Service.ReadAlias default 2>/dev/null | grep -q collection/login; do
      i=$((i + 1))
      [ "$i" -le 200 ] || { echo "with-secret-service: no default collection" >&2; exit 1; }
      sleep 0.1
    done
    exec "$@"
  ' sh "$scratch" "$@" || status=$?
exit "$status"
