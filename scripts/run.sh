#!/usr/bin/env bash
# Sets the machine up if needed, builds corvix and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target corvix
exec build/corvix/corvix "$@"
