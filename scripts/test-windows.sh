#!/usr/bin/env bash
# Cross-builds pak.exe and its Windows tests (scripts/build-windows.sh), then runs the tests
# under wine through ctest; ends with ctest's summary, and fails when a test failed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-windows.sh
cd build-windows
ctest --output-on-failure -j "${TOLVANE_TEST_JOBS:-2}" --timeout 300 "$@"
