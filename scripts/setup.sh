#!/usr/bin/env bash
# Brings a fresh Debian 12 machine up to build and test the project. Idempotent:
# packages already present are left alone, and apt's lists are refreshed at most once.
set -euo pipefail

packages=(
  # build (ccache keeps objects for the next build, a CI run on the same machine among them)
  build-essential cmake ninja-build pkg-config git ccache
  # tests, benchmarks, fuzzing
  googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  # libraries
  nlohmann-json3-dev libicu-dev libsecret-1-dev libglib2.0-dev libboost1.81-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev zlib1g-dev
  libssl-dev libcurl4-openssl-dev libssh-dev
  # the direct peer link: QUIC over GnuTLS
  libngtcp2-dev libngtcp2-crypto-gnutls-dev libgnutls28-dev
  # local shells and a reader of terminal recordings
  bash zsh asciinema
  # opening files and showing them in the file manager
  xdg-utils libglib2.0-bin
  # test peers: a Secret Service (gnome-keyring) on a private session bus
  dbus dbus-bin gnome-keyring libsecret-tools
  # test peers: OpenSSH servers on loopback, the client, the agent and key tools
  openssh-server openssh-sftp-server openssh-client python3-asyncssh
  # test peers: an X server and a window manager for window tests, an HTTP client
  xvfb xauth x11-utils imagemagick curl openbox
  # RDP tabs: the xcb Shape, XFIXES and XTEST headers, the outside client; its test peers: FreeRDP's shadow server, X tools
  libxcb-shape0-dev libxcb-xfixes0-dev libxcb-xtest0-dev freerdp2-x11 freerdp2-shadow-x11 xdotool xclip
  # test peers: the loopback HTTPS stand-in of the service, with a generated certificate
  python3 openssl
  # the public roots compiled into the WebSocket client; its test peers: a
  # python3-websockets server and nginx as a TLS proxy
  ca-certificates python3-websockets nginx-light
  # test peers of the FTP client: pyftpdlib (TLS through pyOpenSSL) and vsftpd
  python3-pyftpdlib python3-openssl vsftpd
  # the agent's logind source (GDBus from GIO) and its test peer: a stand-in
  # login1 service in Python on a private bus
  libglib2.0-dev python3-gi
  # the agent's capture (xcb SHM, XFIXES, RandR, DAMAGE), its encoders and the
  # viewer's decoder and window (libavcodec with x264/x265, libswscale,
  # libavformat for the MP4 reference, the VPL dispatcher's headers, SDL2);
  # ffmpeg/ffprobe make and check streams and are the video benchmarks' anchor
  libxcb-shm0-dev libxcb-randr0-dev libxcb-damage0-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libvpl-dev libsdl2-dev libpango1.0-dev libcairo2-dev
  ffmpeg x11-xserver-utils
  # the agent's being-controlled notice: Pango and cairo draw its text
  libpango1.0-dev libcairo2-dev
  # test peers of the account client: the loopback service stand-in over TLS
  python3-aiohttp python3-cryptography
  # the file-channel benchmark's anchor: socat copying the same bytes through the loopback relay
  socat
  # browser tests: headless Chromium driven by playwright-core
  chromium
  # fonts for the front end's Chinese texts and symbols in screenshots
  fonts-wqy-microhei fonts-noto-color-emoji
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

# The front end's packages (Node.js and npm come with the machine), exactly as
# the lock file gives them; again only when the lock file changed.
ui="$(cd "$(dirname "$0")/../corvix/ui" && pwd)"
stamp="$ui/node_modules/.installed-lock"
if [ -f "$ui/package-lock.json" ] && ! cmp -s "$ui/package-lock.json" "$stamp"; then
  (cd "$ui" && npm ci --no-audit --no-fund)
  cp "$ui/package-lock.json" "$stamp"
fi
