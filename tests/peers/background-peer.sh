# Sourced by the wrappers that run a command beside one background server:
# makes the scratch folder $scratch (named after $peer_name), stops the server
# whose process id the wrapper puts in $peer_pid, and removes the folder at exit.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zembrik-$peer_name.XXXXXX")
peer_pid=
stop_peer() {
  if [ -n "$peer_pid" ]; then
    kill "$peer_pid" 2>/dev/null || true
    wait "$peer_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap stop_peer EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# wait_for_peer LOG CHECK [ARGS...]: runs CHECK every 0.1 s until it succeeds;
# after 30 s (a server's start on two busy cores beside other servers' can
# pass 10), or when the server has ended, prints LOG and exits 1.
wait_for_peer() {
  log=$1
  shift
  tries=0
  until "$@"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ] || ! kill -0 "$peer_pid" 2>/dev/null; then
      echo "$0: $peer_name did not start:" >&2
      cat "$log" >&2
      exit 1
    fi
    sleep 0.1
  done
}
