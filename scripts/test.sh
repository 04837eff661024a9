#!/usr/bin/env bash
# Sets the machine up if needed, builds everything and runs every test:
#   1. the regular build (g++) without debug information and without the
#      benchmarks (scripts/bench.sh builds those), and all its tests;
#   2. a clang build under AddressSanitizer + UndefinedBehaviorSanitizer without
#      the benchmarks and the window tests' programs, whose tests are the native ones (not the browser and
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
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEMBRIK_BENCH=OFF "${launcher[@]}"
  cmake --build build -j "$jobs"
}
stage build regular_build
# Runs the tests of build folder $1 (further arguments go to ctest) on every
# core, the slowest first (their COST), and prints the ten slowest tests.
run_tests() {
  local dir=$1 status=0
  shift
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" | tee "$dir/ctest-output.log" || status=$?
  echo "ten slowest tests in $dir:"
  # awk reads to the end: a reader that quits early would kill sort with SIGPIPE under pipefail.
  sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/p' "$dir/ctest-output.log" |
    sort -rn | awk 'NR <= 10 { printf "  %7.1f s  %s\n", $1, $2 }'
  return "$status"
}
stage tests run_tests build

sanitize_build() {
  CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DZEMBRIK_SANITIZE=ON -DZEMBRIK_FUZZ=ON -DZEMBRIK_BENCH=OFF -DZEMBRIK_UI=OFF -DZEMBRIK_WINDOW_TEST_PROGRAMS=OFF \
    -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON "${launcher[@]}"
  cmake --build build-sanitize -j "$jobs"
}
stage "sanitize build" sanitize_build
# The browser and window tests ran in the regular build: the front end and the
# window tests' programs are left out above, and those tests skipped by label.
sanitize_tests() {
  local -x ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/sanitize/leaks.supp"
  run_tests build-sanitize -LE 'browser|window'
}
stage "sanitize tests" sanitize_tests
