#!/usr/bin/env bash
# Renders the main window to docs/window.png under the offscreen platform.
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
cd "$KORVANE_ROOT"
ensure_packages "${KORVANE_BUILD_PACKAGES[@]}"
mkdir -p build docs
build_tree build/app -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF
QT_QPA_PLATFORM=offscreen build/app/tools/screenshot/korvane_screenshot docs/window.png
echo "Wrote docs/window.png"
