#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Tarnwick needs.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3
  # A compiler cache: CI's sanitizer builds share the objects their flags make alike.
  ccache
  clang clang-format libclang-rt-14-dev
  # CI's sanitizer builds link with lld.
  lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libssl-dev openssl
  # The system's CA bundle: without it every real https request fails (libcurl only
  # recommends it, and recommendations are not installed here).
  ca-certificates
  duktape-dev libpcre2-dev
  libpng-dev libjpeg-dev zlib1g-dev
  libcpp-httplib-dev nlohmann-json3-dev libqrencode-dev libboost-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev
  fonts-noto-cjk fonts-wqy-microhei fonts-noto-color-emoji
  xvfb xauth x11-apps curl
  libzxing-dev
  dpkg-dev file lintian desktop-file-utils man-db
)

# Screenshots of the phone page need a browser; only the docs script asks for it.
if [[ "${1:-}" == "--docs" ]]; then
  packages+=(chromium imagemagick)
fi

export DEBIAN_FRONTEND=noninteractive
if [[ $(id -u) -ne 0 ]]; then sudo=sudo; else sudo=; fi
# Another apt run (on a fresh machine, the daily update it starts at boot) holds apt's locks
# for a while: wait for it rather than fail. An install waits by itself when told to; an
# update does not, so it is tried again.
for try in {1..60}; do
  $sudo apt-get update -q && break
  if [[ $try -eq 60 ]]; then exit 1; fi
  sleep 5
done
$sudo apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 "${packages[@]}"
