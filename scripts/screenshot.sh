#!/usr/bin/env bash
# Builds the window tests and saves pictures of the main window on sample archives to
# docs/screenshot.png and docs/preview.png (the preview pane beside a filtered list), on Qt's
# offscreen platform (no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The same configuration as run.sh and test.sh, so that none rebuilds what another built.
source scripts/configure.sh
configure_optimised build
cmake --build build -j "$(nproc)" --target gui_MainWindow_test gui_DesktopTools_test
mkdir -p docs
TOLVANE_SCREENSHOT="$PWD/docs/screenshot.png" QT_QPA_PLATFORM=offscreen \
  build/tests/gui/gui_MainWindow_test screenshot
TOLVANE_PREVIEW_SCREENSHOT="$PWD/docs/preview.png" QT_QPA_PLATFORM=offscreen \
  build/tests/gui/gui_DesktopTools_test screenshot
echo "saved docs/screenshot.png and docs/preview.png"
