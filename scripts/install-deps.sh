#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need. Idempotent.
set -euo pipefail
packages=(
  cmake ninja-build g++ gcc ccache pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libfftw3-dev libusb-1.0-0-dev libzip-dev zlib1g-dev libboost-dev
  libvolk2-dev libliquid-dev
  binutils unzip python3
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
