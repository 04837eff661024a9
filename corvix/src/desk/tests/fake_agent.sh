#!/bin/sh
# Stands in for `quenlo desk-host` in the hosting tests; the room says what it
# does. It notes "<pid> <ns>" in $FAKE_AGENT_PIDS when it starts (and in
# $FAKE_AGENT_PIDS.exits just before a quick exit) and writes its log beside
# itself, as the agent does.
room="" ready=""
while [ $# -gt 0 ]; do
  case "$1" in
    --room) room=$2; shift ;;
    --ready-file) ready=$2; shift ;;
  esac
  shift
done
log="$(dirname "$0")/_proto_desk_host.log"
ticket=""
read -r ticket || true
echo "$$ $(date +%s%N)" >> "$FAKE_AGENT_PIDS"
if [ "$ticket" != "$FAKE_AGENT_TICKET" ]; then
  echo "desk-host 失败：ticket mismatch" >> "$log"
  exit 1
fi
case "$room" in
  ready) printf ready > "$ready"; exec sleep 600 ;;
  exit-now) echo "desk-host 失败：推流目标「127.0.0.1/r」非法：no port" >> "$log"; exit 1 ;;
  stop77) printf ready > "$ready"; sleep 1; exit 77 ;;
  quick) echo "$$ $(date +%s%N)" >> "$FAKE_AGENT_PIDS.exits"; exit 3 ;;
  stubborn) trap '' TERM; printf ready > "$ready"; while :; do sleep 1; done ;;
  # Ends on SIGHUP only, noting it.
  hangup) trap '' TERM; trap 'echo "host ends" >> "$log"; exit 0' HUP; printf ready > "$ready"
    while :; do sleep 0.05; done ;;
  *) exec sleep 600 ;;
esac
