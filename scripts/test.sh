#!/usr/bin/env bash
# Sets the machine up if needed, builds everything and runs every test:
#   1. the regular build (g++) with the benchmarks, and all its tests;
#   2. a clang build under AddressSanitizer + UndefinedBehaviorSanitizer without
#      the benchmarks, whose tests are the native ones (not the browser and
#      window tests again) plus the fuzz targets over their corpus and a bounded
#      random run.
# Each stage's duration is printed at the end, also when one fails.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

stages=()
stage_name=""
stage_start=0

elapsed() {
  local seconds=$1
  printf '%d:%02d' $((seconds / 60)) $((seconds % 60))
}

report_stages() {
  local status=$? line=""
  [ -z "$stage_name" ] || stages+=("$stage_name $(elapsed $((SECONDS - stage_start))) (failed)")
  for s in "${stages[@]}"; do line+="${line:+, }$s"; done
  [ -z "$line" ] || echo "test.sh stages: $line"
  exit "$status"
}
trap report_stages EXIT

# Runs "$@" as the stage named $1.
stage() {
  stage_name=$1
  shift
  stage_start=$SECONDS
  "$@"
  stages+=("$stage_name $(elapsed $((SECONDS - stage_start)))")
  stage_name=""
}

stage setup bash scripts/setup.sh

jobs=$(nproc)

. scripts/compiler-cache.sh

regular_build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
  cmake --build build -j "$jobs"
}
stage build regular_build
stage tests ctest --test-dir build --output-on-failure -j "$jobs"

sanitize_build() {
  CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DZEMBRIK_SANITIZE=ON -DZEMBRIK_FUZZ=ON -DZEMBRIK_BENCH=OFF -DZEMBRIK_UI=OFF "${launcher[@]}"
  cmake --build build-sanitize -j "$jobs"
}
stage "sanitize build" sanitize_build
# The browser and window tests ran in the regular build: the front end is
# left out above, and the window tests are skipped by their label.
stage "sanitize tests" env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/sanitize/leaks.supp" \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE 'browser|window'
