#!/usr/bin/env bash
# clang-tidy with the checks of .clang-tidy on every file the host tree
# compiles; any finding fails. The Windows and fuzz stages check the files
# that only their trees compile. It needs only the host tree, and scripts/
# test.sh runs it beside the stages after it at the lowest priority: they
# wait on Wine, sockets and timers for much of their time, and it takes up
# the cores they leave.
# test.sh: beside
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
cd "$KORVANE_ROOT"
[ -f build/host/compile_commands.json ] || { echo "11-tidy: FAILED: no build/host (10-host.sh builds it)" >&2; exit 1; }
mapfile -t tidy_files < <(compiled_sources build/host)
run_tidy 11-tidy build/host "${tidy_files[@]}"
