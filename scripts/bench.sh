#!/usr/bin/env bash
# Builds in release mode and runs one benchmark: scripts/bench.sh NAME
# Its last line reads "NAME: ours <x> ms, anchor <y> ms, ratio <x/y>".
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 1 ]; then
  echo "usage: scripts/bench.sh NAME   (benchmarks: records, state, bridge, startup, pty, term-ui, term-ui-desktop, vorlink, websocket, ssh-connect, ssh-output, ssh-forward, ftp, sftp, scp, small-files, encode, viewer-decode, viewer-splitter, side-files, desk-latency, desk-e2e, tunnel)" >&2
  exit 2
fi
name=$1

bash scripts/setup.sh
. scripts/compiler-cache.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${launcher[@]}" >/dev/null
if ! cmake --build build-release -j "$(nproc)" --target "bench_$name"; then
  echo "bench.sh: no benchmark named '$name' (or it failed to build)" >&2
  exit 2
fi
exec "$(find build-release -type f -name "bench_$name" -perm -u+x -print -quit)"
