#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need (qt6-wayland for
# sessions that offer only Wayland).
# Idempotent and quick when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev
  zlib1g-dev libdeflate-dev libgtest-dev libgmock-dev libbenchmark-dev
  libsimpleini-dev libcli11-dev nlohmann-json3-dev libfuse3-dev fuse3
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins qt6-wayland libglib2.0-dev
  qt6-image-formats-plugins qt6-multimedia-dev
  desktop-file-utils shared-mime-info xauth xvfb
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  export DEBIAN_FRONTEND=noninteractive
  # Wait up to five minutes for another package manager (an unattended upgrade) to finish.
  lock_wait=(-o DPkg::Lock::Timeout=300)
  $SUDO apt-get "${lock_wait[@]}" update -qq
  $SUDO apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
