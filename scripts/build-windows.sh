#!/usr/bin/env bash
# Cross-builds pak for 64-bit Windows with Debian's mingw-w64: build-windows/pak.exe, static, so
# that it needs no DLL beyond those Windows ships; also the Windows test program, which
# scripts/test-windows.sh runs under wine. Installs the Debian packages it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  libcli11-dev nlohmann-json3-dev googletest wine wine64
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  export DEBIAN_FRONTEND=noninteractive
  lock_wait=(-o DPkg::Lock::Timeout=300)
  $SUDO apt-get "${lock_wait[@]}" update -qq
  $SUDO apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DTOLVANE_WERROR=ON >/dev/null
cmake --build build-windows -j "${TOLVANE_BUILD_JOBS:-4}"
# Only DLLs that come with Windows: no zlib1, libstdc++, libgcc or winpthread beside pak.exe.
imported=$(x86_64-w64-mingw32-objdump -p build-windows/pak.exe | sed -n 's/^\s*DLL Name: //p' | sort -f)
echo "build-windows/pak.exe: $(stat -c %s build-windows/pak.exe) bytes, imports:" $imported
for dll in $imported; do
  case "${dll,,}" in
    kernel32.dll|advapi32.dll|ntdll.dll|shell32.dll|msvcrt.dll|user32.dll) ;;
    *) echo "build-windows/pak.exe imports $dll, which Windows does not ship" >&2; exit 1 ;;
  esac
done
