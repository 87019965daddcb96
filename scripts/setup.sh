#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need. Safe to run again:
# when everything is present it does nothing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # Qt 6 (window, text rendering of watermarks, downloads)
  qt6-base-dev fonts-dejavu-core xvfb xauth
  # codecs
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libtiff-dev libgif-dev libopenjp2-7-dev libjxr-dev
  libraw-dev
  # independent decoders and peers used by tests and benchmarks
  imagemagick python3 python3-pil python3-numpy libvips-tools netpbm libtiff-tools
  libopenjp2-tools poppler-utils libjpeg-turbo-progs
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
