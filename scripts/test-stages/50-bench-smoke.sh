#!/usr/bin/env bash
# The benchmarks, built in the host tree and run once each on a small table,
# so that they cannot rot. No bar is checked here: speed is measured by
# scripts/bench.sh in a Release build, not in CI.
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
cd "$KORVANE_ROOT"

dir=build/host
mkdir -p build
# The same options as the host stage, so this only builds what is missing.
build_tree "$dir" "${KORVANE_HOST_TREE_OPTIONS[@]}"

# A desktop as large as users have: the window opens at its own size.
export QT_QPA_PLATFORM="offscreen:configfile=$KORVANE_ROOT/tests/app/offscreen_1600x1000.json"
work="$(mktemp -d "${TMPDIR:-/tmp}/korvane-bench-smoke.XXXXXX")"
trap 'rm -rf "$work"' EXIT
b="$dir/bench"

passed=0
failed=0
# A run passes when it exits 0 and no benchmark reports an error.
smoke() {
  local name="$1"
  shift
  if "$b/$name" "$@" >"$work/$name.log" 2>&1 && ! grep -q 'ERROR OCCURRED' "$work/$name.log"; then
    echo "ok    $name"
    passed=$((passed + 1))
  else
    echo "FAIL  $name; its output ends with:"
    tail -n 40 "$work/$name.log"
    failed=$((failed + 1))
  fi
}
# Every benchmark program built, so that a new one is covered too.
quick=(--benchmark_min_time=0.01)
for binary in "$b"/bench_*; do
  [ -f "$binary" ] && [ -x "$binary" ] || continue
  name="${binary##*/}"
  case "$name" in
    bench_startup) smoke "$name" --runs 1 --stored-rows 1000 ;;
    bench_memory) smoke "$name" --rows=1000 ;;
    bench_window_calls) smoke "$name" --silence_ms=200 ;;
    bench_normalise | bench_load | bench_use | bench_check | bench_check_window | bench_list_files | bench_table | bench_store | bench_keeper | bench_relay) smoke "$name" --rows=1000 "${quick[@]}" ;;
    *) smoke "$name" "${quick[@]}" ;;
  esac
done
[ $((passed + failed)) -gt 0 ] || { echo "no benchmark program found in $b"; exit 1; }
echo "bench-smoke: ${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
