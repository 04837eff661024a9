#!/usr/bin/env bash
# Builds the concurrency-heavy native suites (peer link, WebSocket client, RDP
# area, SSH terminals and forwards, SSH file transfer; the agent's push,
# session, files, clip and supervision; the viewer's session, decoding, stream
# and files; tunnels, devices and desk hosting) with clang under
# ThreadSanitizer and runs them, each beside the peers its regular run has;
# any data race fails the run.
#   scripts/tsan.sh [SUITE...]    (the suites' file names; all without one)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

. scripts/compiler-cache.sh

# Each entry: the suite's path in the build folder, then the wrapper that
# starts its peers (words; "@relay@" stands for the built tunnel relay).
relay="sh tests/fixtures/relay/with-relay.sh"
streams="sh corvix/viewer/stream/tests/with-viewer-streams.sh"
suites=(
  "vorlink/tests/vorlink_tests"
  "corvix/src/net/tests/corvix_ws_tests"
  "corvix/src/net/tests/corvix_ws_peer_tests"
  "corvix/src/rdp/tests/corvix_rdp_tests"
  "corvix/src/ssh/tests/corvix_ssh_tests"
  "corvix/src/host/serve/tests/corvix_host_serve_tests"
  "corvix/src/transfer/ssh/tests/corvix_transfer_ssh_tests"
  "corvix/src/transfer/sftp/tests/corvix_sftp_commands_tests"
  "quenlo/push/tests/quenlo_push_tests"
  "quenlo/session/tests/quenlo_session_tests"
  "quenlo/files/tests/quenlo_files_tests $relay"
  "quenlo/clip/tests/quenlo_clip_tests"
  "quenlo/clip/tests/quenlo_clip_x11_tests sh tests/peers/with-xvfb.sh"
  "quenlo/supervise/tests/quenlo_supervise_tests"
  "corvix/viewer/session/tests/corvix_viewer_session_tests"
  "corvix/viewer/session/tests/corvix_viewer_session_relay_tests $relay $streams"
  "corvix/viewer/decode/tests/corvix_viewer_decode_tests sh media/tests/with-h264-streams.sh"
  "corvix/viewer/stream/tests/corvix_viewer_stream_tests $streams"
  "corvix/viewer/files/tests/viewer_files_tests $relay"
  "corvix/src/tunnel/tests/corvix_tunnel_tests"
  "corvix/src/tunnel/tests/corvix_tunnel_relay_tests sh tests/fixtures/relay/with-tunnel-relay.sh @relay@"
  "corvix/src/devices/tests/corvix_devices_tests"
  "corvix/src/devices/tests/corvix_devices_service_tests"
  "corvix/src/desk/tests/corvix_desk_hosting_tests"
)
tunnel_relay=build-tsan/corvix/src/tunnel/tunnel_relay

chosen=()
for entry in "${suites[@]}"; do
  read -r path _ <<<"$entry"
  if (($# == 0)); then
    chosen+=("$entry")
    continue
  fi
  for name in "$@"; do [ "${path##*/}" != "$name" ] || chosen+=("$entry"); done
done
if ((${#chosen[@]} == 0)); then
  echo "tsan.sh: no such suite: $*" >&2
  exit 2
fi

targets=()
for entry in "${chosen[@]}"; do
  read -r path _ <<<"$entry"
  targets+=("${path##*/}")
  [[ "$entry" != *@relay@* ]] || targets+=(tunnel_relay)
done

CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DZEMBRIK_TSAN=ON -DZEMBRIK_BENCH=OFF -DZEMBRIK_UI=OFF "${launcher[@]}"
cmake --build build-tsan -j "${ZEMBRIK_TSAN_JOBS:-$(nproc)}" --target "${targets[@]}"

failed=()
for entry in "${chosen[@]}"; do
  read -r path wrapper <<<"$entry"
  wrapper=${wrapper//@relay@/$tunnel_relay}
  echo "== ${path##*/}"
  # The credential-store cases need a Secret Service; the regular runs cover them.
  # shellcheck disable=SC2086 # the wrapper is words
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/sanitize/tsan.supp" \
    $wrapper "build-tsan/$path" --gtest_filter=-*CredentialStore* || failed+=("${path##*/}")
done
if ((${#failed[@]})); then
  echo "tsan.sh: failed: ${failed[*]}" >&2
  exit 1
fi
