#!/usr/bin/env bash
# The Windows build's bulk direct check under Wine, run once: 30,000 rows on
# 127.0.0.1, a third hanging on a full listener, 5,000 at once, 1 s
# time-out (bar: 3 s). Not part of CI's verdict; prints the figure.
#   --calls  also what each Winsock call of one connection costs there, and
#            how connecting on several threads at once scales
#   KORVANE_WINDOWS_BUILD_DIR  the Windows tree (default build/windows)
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
windows_who=bench-windows
source "$KORVANE_ROOT/scripts/lib/windows.sh"
cd "$KORVANE_ROOT"

calls=false
[ "${1:-}" = --calls ] && calls=true
build_dir="${KORVANE_WINDOWS_BUILD_DIR:-$KORVANE_ROOT/build/windows}"
libs_dir="$build_dir-libs"
windows_unpack_libs "$(windows_find_archive)" "$libs_dir"
windows_find_wine
windows_configure "$build_dir" "$libs_dir"
cmake --build "$build_dir" --target korvane_check_bench_windows korvane_connect_calls_windows --parallel "$(nproc)" ||
  windows_fail "the Windows build"

unset DISPLAY WAYLAND_DISPLAY
work="$(mktemp -d "${TMPDIR:-/tmp}/korvane-bench-windows.XXXXXX")"
trap '"$wineserver" -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
windows_new_prefix "$work/wineprefix" "$work/wineboot.log"
export WINEPATH="Z:${libs_dir//\//\\}\\runtime"
cd "$build_dir/bench/windows"
"$wine" korvane_check_bench_windows.exe --rows=30000 --in-flight=5000 --timeout-ms=1000 2>&1 | tr -d '\r'
if $calls; then
  "$wine" korvane_connect_calls_windows.exe --count=10000 2>&1 | tr -d '\r'
fi
