#!/usr/bin/env bash
# The Windows build's bulk direct check under Wine, once, in the console
# tests' prefix: 30,000 rows on 127.0.0.1, a third hanging on a full
# listener, 5,000 at once, 1 s time-out. Its figure is printed as
# information: CI's verdict never rests on a timing, so neither a slow run
# nor one that ends badly fails the stage; a bench that was not built does.
source "$(dirname "${BASH_SOURCE[0]}")/../../lib/windows_job.sh"
limit="${KORVANE_WINDOWS_BENCH_LIMIT:-120}"

bench="$build_dir/bench/windows/korvane_check_bench_windows.exe"
[ -f "$bench" ] || windows_fail "no $bench"
unset DISPLAY WAYLAND_DISPLAY
if [ -f "$build_dir/wineprefix/system.reg" ]; then
  export WINEPREFIX="$build_dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
else
  windows_new_prefix "$build_dir/wineprefix" "$build_dir/wineboot.log"
fi
trap windows_end_prefix EXIT
export WINEPATH="Z:${libs_dir//\//\\}\\runtime"

output="$build_dir/korvane_check_bench_windows.wine.log"
status=0
(cd "$(dirname "$bench")" && exec timeout --kill-after=10 "$limit" "$wine" "$(basename "$bench")" --rows=30000 \
  --in-flight=5000 --timeout-ms=1000) >"$output.raw" 2>&1 </dev/null || status=$?
tr -d '\r' <"$output.raw" >"$output"
rm -f "$output.raw"
echo "Windows bench under Wine (information, not a verdict; bar 3 s):"
sed 's/^/  /' "$output"
[ "$status" -eq 0 ] || echo "  (it ended with status $status: information only)"
