#!/usr/bin/env bash
# Renders docs/window.png for the README under the offscreen platform: the
# main window with the demo service's list loaded through the button, one
# row in use and one row checked live; and docs/table-sorted.png, the same
# table sorted by port and filtered to one order.
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
cd "$KORVANE_ROOT"
ensure_packages "${KORVANE_BUILD_PACKAGES[@]}"
mkdir -p build docs
build_tree build/app -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF
QT_QPA_PLATFORM=offscreen build/app/tools/screenshot/korvane_screenshot docs/window.png >/dev/null
QT_QPA_PLATFORM=offscreen build/app/tools/screenshot/korvane_screenshot docs/table-sorted.png --sorted >/dev/null
echo "Wrote docs/window.png and docs/table-sorted.png"
