#!/usr/bin/env bash
# Builds the program (installing what it needs) and starts it; arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ -x build/tolvane ]; then
  exec build/tolvane "$@"
fi
exec build/pak --help
