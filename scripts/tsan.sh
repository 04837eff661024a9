#!/usr/bin/env bash
# Builds the concurrency-heavy native suites (peer link, WebSocket client, RDP
# area, SSH terminals and forwards, SSH file transfer) with clang under
# ThreadSanitizer and runs them; any data race fails the run.
#   scripts/tsan.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

. scripts/compiler-cache.sh

suites=(
  vorlink/tests/vorlink_tests
  corvix/src/net/tests/corvix_ws_tests
  corvix/src/net/tests/corvix_ws_peer_tests
  corvix/src/rdp/tests/corvix_rdp_tests
  corvix/tests/corvix_ssh_tests
  corvix/src/transfer/ssh/tests/corvix_transfer_ssh_tests
  corvix/src/transfer/sftp/tests/corvix_sftp_commands_tests
)

CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DZEMBRIK_TSAN=ON -DZEMBRIK_BENCH=OFF -DZEMBRIK_UI=OFF "${launcher[@]}"
cmake --build build-tsan -j "$(nproc)" --target "${suites[@]##*/}"

failed=()
for suite in "${suites[@]}"; do
  echo "== ${suite##*/}"
  # The credential-store cases need a Secret Service; the regular runs cover them.
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    "build-tsan/$suite" --gtest_filter=-*CredentialStore* || failed+=("${suite##*/}")
done
if ((${#failed[@]})); then
  echo "tsan.sh: failed: ${failed[*]}" >&2
  exit 1
fi
