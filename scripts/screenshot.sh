#!/usr/bin/env bash
# Builds the window tests and saves a picture of the main window on a sample archive to
# docs/screenshot.png, on Qt's offscreen platform (no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target gui_MainWindow_test
mkdir -p docs
TOLVANE_SCREENSHOT="$PWD/docs/screenshot.png" QT_QPA_PLATFORM=offscreen \
  build/tests/gui/gui_MainWindow_test screenshot
echo "saved docs/screenshot.png"
