#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need (qt6-wayland for
# sessions that offer only Wayland; git for listing the sources; ccache so that a second build
# of the same sources is quick; lintian and dpkg-dev for checking the package; zsh for the test
# of pak's zsh completion).
# Idempotent and quick when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev
  git ccache dpkg-dev lintian file
  zlib1g-dev libdeflate-dev libisal-dev libgtest-dev libgmock-dev libbenchmark-dev
  libsimpleini-dev libcli11-dev nlohmann-json3-dev libfuse3-dev fuse3
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins qt6-wayland libglib2.0-dev
  qt6-image-formats-plugins qt6-multimedia-dev
  desktop-file-utils shared-mime-info xauth xvfb groff-base libxml2-utils zsh
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
# Another package manager (an unattended upgrade, another update) may hold the locks for a
# while. apt-get waits for the dpkg lock itself when given a timeout, but not for the lock of
# the package lists that `update` takes: that one is retried here, for up to five minutes.
lock_wait=(-o DPkg::Lock::Timeout=300)
deadline=$((SECONDS + 300))
until output=$($SUDO apt-get "${lock_wait[@]}" update -qq 2>&1); do
  if ! grep -qi 'lock' <<<"$output" || [ $SECONDS -ge $deadline ]; then
    printf '%s\n' "$output" >&2
    exit 1
  fi
  echo "install-deps: waiting for another package manager to release its lock" >&2
  sleep 3
done
[ -z "$output" ] || printf '%s\n' "$output"
$SUDO apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
