#!/usr/bin/env bash
# The unit, integration and GUI tests, built with g++ for this machine.
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
cd "$KORVANE_ROOT"
mkdir -p build
build_tree build/host -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_BUILD_BENCH=ON
QT_QPA_PLATFORM=offscreen ctest --test-dir build/host --output-on-failure --parallel "$(nproc)" --timeout 300
