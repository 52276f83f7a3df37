#!/bin/sh
# Runs the command with TMPDIR pointed at a new, empty directory; fails when the command fails
# or leaves anything there, so a fuzz target cannot fill the temporary directory unseen.
tmp=$(mktemp -d) || exit 1
TMPDIR=$tmp "$@"
status=$?
left=$(ls -A "$tmp")
rm -rf "$tmp"
if [ -n "$left" ]; then
  echo "left in TMPDIR:" $left
  exit 1
fi
exit $status
