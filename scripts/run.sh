#!/usr/bin/env bash
# Builds the program (installing what it needs) and starts it; arguments go to the program,
# and a relative path among them means what it means where the script was started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
source "$root/scripts/configure.sh"
# The same configuration as scripts/test.sh, so that neither rebuilds what the other built.
configure_optimised build
cmake --build "$root/build" -j "$(nproc)"
if [ -x "$root/build/tolvane" ]; then
  exec "$root/build/tolvane" "$@"
fi
exec "$root/build/pak" --help
