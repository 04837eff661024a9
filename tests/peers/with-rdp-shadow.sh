#!/bin/sh
# Runs COMMAND [ARGS...] with FreeRDP's shadow server sharing a private Xvfb
# screen (1024x768x24) on a free loopback port, by default without
# authentication, and
# stops both after. COMMAND finds them in the environment:
#   ZEMBRIK_RDP_SERVER_DISPLAY  the shared display (":N")
#   ZEMBRIK_RDP_SHADOW_PORT     the server's port on 127.0.0.1
#   ZEMBRIK_RDP_SHADOW_PID      the server's process, which COMMAND may end
# With ZEMBRIK_RDP_SHADOW_USERS ("user:domain:password" words, the domain
# possibly empty) the server asks for network level authentication and takes
# exactly those accounts.
# The server keeps its certificate in a scratch HOME. The X server does not
# reset when its last client leaves, so the shadow server never meets a reset.
# Exits with COMMAND's status.
set -eu

if [ "$#" -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zembrik-rdp-shadow.XXXXXX")
xvfb_pid=
shadow_pid=
cleanup() {
  for pid in $shadow_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
tries=0
until [ -s "$scratch/display" ] && DISPLAY=":$(cat "$scratch/display")" xdpyinfo >/dev/null 2>&1; do
  tries=$((tries + 1))
  if [ "$tries" -gt 300 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "$0: Xvfb did not start:" >&2
    cat "$scratch/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
server_display=":$(cat "$scratch/display")"

security="-auth /sec:tls"
if [ -n "${ZEMBRIK_RDP_SHADOW_USERS:-}" ]; then
  for account in $ZEMBRIK_RDP_SHADOW_USERS; do
    user=${account%%:*}
    rest=${account#*:}
    domain=${rest%%:*}
    password=${rest#*:}
    nt_hash=$(printf '%s' "$password" | iconv -t UTF-16LE | openssl dgst -md4 -provider legacy -provider default | sed 's/.*= //')
    echo "$user:$domain:00000000000000000000000000000000:$nt_hash:::" >>"$scratch/sam"
  done
  security="/sec:nla /sam-file:$scratch/sam"
fi

listening() {
  python3 - "$1" <<'PY'
import socket, sys
s = socket.socket()
s.settimeout(1)
try:
    s.connect(("127.0.0.1", int(sys.argv[1])))
except OSError:
    sys.exit(1)
PY
}

# A free port, then the server on it; a start that fails early (the display
# not yet taking clients, the port taken meanwhile) is tried again.
attempt=0
while :; do
  attempt=$((attempt + 1))
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  HOME="$scratch" DISPLAY="$server_display" freerdp-shadow-cli "/port:$port" /bind-address:127.0.0.1 $security \
    >"$scratch/shadow.log" 2>&1 &
  shadow_pid=$!
  tries=0
  while [ "$tries" -lt 100 ] && kill -0 "$shadow_pid" 2>/dev/null && ! listening "$port"; do
    tries=$((tries + 1))
    sleep 0.1
  done
  if kill -0 "$shadow_pid" 2>/dev/null && listening "$port"; then break; fi
  kill "$shadow_pid" 2>/dev/null || true
  wait "$shadow_pid" 2>/dev/null || true
  shadow_pid=
  if [ "$attempt" -ge 3 ]; then
    echo "$0: freerdp-shadow-cli did not start:" >&2
    cat "$scratch/shadow.log" >&2
    exit 1
  fi
  sleep 0.5
done

export ZEMBRIK_RDP_SERVER_DISPLAY="$server_display" ZEMBRIK_RDP_SHADOW_PORT="$port" ZEMBRIK_RDP_SHADOW_PID="$shadow_pid"
status=0
timeout --kill-after=10 "${ZEMBRIK_PEER_TIMEOUT:-300}" "$@" || status=$?
exit "$status"
