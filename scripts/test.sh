#!/usr/bin/env bash
# Sets the machine up if needed, builds everything and runs every test:
#   1. the regular build (g++) and its tests;
#   2. a clang build under AddressSanitizer + UndefinedBehaviorSanitizer, whose
#      tests include the fuzz targets over their corpus plus a bounded random run.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DZEMBRIK_SANITIZE=ON -DZEMBRIK_FUZZ=ON
cmake --build build-sanitize -j "$jobs"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs")
