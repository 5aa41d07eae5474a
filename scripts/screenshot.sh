#!/usr/bin/env bash
# Renders the README's pictures of the window under the offscreen platform:
# docs/window.png, the main window with the demo service's list loaded
# through the button, one row in use and one row checked live;
# docs/table-sorted.png, the same table sorted by port and filtered to one
# order; docs/check-running.png and docs/check-done.png, "Check all" on that
# list while it runs and once it has ended; and docs/check-through-proxies.png,
# proxies on 127.0.0.1 (a tinyproxy and a microsocks started for it) checked
# through each proxy, with their Ping and Exit IP; docs/checked-column.png,
# the Checked column sorted by time; docs/check-long-batch.png, 30,000 rows
# on 127.0.0.1 (a third hanging) under way with the strip's estimate; and
# docs/relay.png, the relay carrying a socks5 row with its login (a
# microsocks started for it).
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
cd "$KORVANE_ROOT"
ensure_packages "${KORVANE_BUILD_PACKAGES[@]}" tinyproxy microsocks libbenchmark-dev googletest libgtest-dev \
  libgmock-dev
mkdir -p build docs
build_tree build/app -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF
# On a desktop as large as users have: the window opens at its own size.
shoot() { QT_QPA_PLATFORM="offscreen:configfile=$KORVANE_ROOT/tests/app/offscreen_1600x1000.json" "$@" >/dev/null; }
tool=build/app/tools/screenshot/korvane_screenshot
shoot "$tool" docs/window.png
shoot "$tool" docs/table-sorted.png --sorted
shoot "$tool" docs/check-running.png --checking
shoot "$tool" docs/check-done.png --checked
shoot "$tool" docs/checked-column.png --checked-ages
shoot "$tool" docs/window-dark.png --dark
# The proxies come from the tests' support: the tool is built in the Release
# tree of scripts/bench.sh (configured as it configures it), alone.
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$KORVANE_ROOT" -B build/bench -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_BENCH=ON \
  >build/bench.configure.log 2>&1 || { cat build/bench.configure.log; exit 1; }
cmake --build build/bench --target korvane_screenshot --parallel "$(nproc)"
shoot build/bench/tools/screenshot/korvane_screenshot docs/check-through-proxies.png --through-proxies
shoot build/bench/tools/screenshot/korvane_screenshot docs/check-long-batch.png --long-batch
shoot build/bench/tools/screenshot/korvane_screenshot docs/relay.png --relay
echo "Wrote docs/window.png, docs/table-sorted.png, docs/check-running.png, docs/check-done.png," \
  "docs/checked-column.png, docs/window-dark.png, docs/check-through-proxies.png, docs/check-long-batch.png and docs/relay.png"
