#!/usr/bin/env bash
# Brings a fresh Debian 12 machine up to build and test the project. Idempotent:
# packages already present are left alone, and apt's lists are refreshed at most once.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  # tests, benchmarks, fuzzing
  googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  # libraries
  nlohmann-json3-dev libicu-dev libsecret-1-dev libglib2.0-dev
  # test peers: a Secret Service (gnome-keyring) on a private session bus
  dbus dbus-bin gnome-keyring libsecret-tools
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
