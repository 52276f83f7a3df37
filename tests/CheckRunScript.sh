#!/usr/bin/env bash
# Runs scripts/run.sh from a copy of the repository whose build and installer are stand-ins,
# from another directory: the program must start where the script was started, with the
# arguments as typed, so that a relative archive path names the file the user meant.
# Usage: CheckRunScript.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1 work=$2
rm -rf "$work"
trap 'rm -rf "$work"' EXIT
root=$work/repo
mkdir -p "$root/scripts" "$root/build" "$work/bin" "$work/elsewhere/maps"
cp "$source_dir/scripts/run.sh" "$source_dir/scripts/configure.sh" "$root/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$root/scripts/install-deps.sh"
# cmake configures and builds nothing; the program tells where it ran and with what.
printf '#!/bin/sh\necho "$*" >>"%s/cmake-calls"\n' "$work" >"$work/bin/cmake"
printf '#!/bin/sh\npwd >"%s/ran"\nprintf "%%s\\n" "$@" >>"%s/ran"\n' "$work" "$work" >"$root/build/tolvane"
chmod +x "$work/bin/cmake" "$root/build/tolvane"

cd "$work/elsewhere"
PATH="$work/bin:$PATH" bash ../repo/scripts/run.sh "maps/game.pak"
expected="$work/elsewhere
maps/game.pak"
[[ $(cat "$work/ran") == "$expected" ]] || {
  echo "CheckRunScript: the program ran as
$(cat "$work/ran")
not as
$expected" >&2
  exit 1
}
# The build it used is the repository's, configured as test.sh configures it.
grep -q -- "-S $root -B $root/build -G Ninja -DTOLVANE_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo" "$work/cmake-calls" || {
  echo "CheckRunScript: run.sh configured $(cat "$work/cmake-calls")" >&2
  exit 1
}
echo "CheckRunScript: run.sh keeps the caller's directory and arguments"
