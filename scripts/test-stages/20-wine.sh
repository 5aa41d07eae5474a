#!/usr/bin/env bash
# The Windows layer: common/ and system_proxy/ with their tests, cross-built
# with mingw-w64 and run under Wine in a throwaway prefix, on Wine's real
# registry and wininet.dll. Fails when Wine cannot start; never skips.
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
cd "$KORVANE_ROOT"

build_dir="${KORVANE_WINE_BUILD_DIR:-$KORVANE_ROOT/build/wine}"
mkdir -p "$(dirname "$build_dir")"

fail() {
  echo "20-wine: FAILED: $*" >&2
  exit 1
}

# The wine64 package alone (no recommends) brings this loader but not the
# "wine" wrapper.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine || true)"
[ -x "$wineserver" ] || wineserver="$(command -v wineserver64 || command -v wineserver || true)"
[ -n "$wine" ] && [ -x "$wine" ] || fail "no Wine loader found (package wine64)"
[ -n "$wineserver" ] && [ -x "$wineserver" ] || fail "no wineserver found (package wine64)"

build_tree "$build_dir" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_TOOLCHAIN_FILE="$KORVANE_ROOT/cmake/mingw-w64.cmake" -DKORVANE_BUILD_APP=OFF

# A fresh prefix for every run: the tests write its HKCU Internet Settings.
# Headless: no display is needed or wanted, and no Mono/Gecko installer may ask.
export WINEPREFIX="$build_dir/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
rm -rf "$WINEPREFIX"

cleanup() { "$wineserver" -k >/dev/null 2>&1 || true; }
trap cleanup EXIT

boot_log="$build_dir/wineboot.log"
if ! "$wine" wineboot -i >"$boot_log" 2>&1; then
  cat "$boot_log" >&2
  fail "wineboot could not create the prefix $WINEPREFIX"
fi
"$wineserver" -w
[ -f "$WINEPREFIX/user.reg" ] && [ -f "$WINEPREFIX/system.reg" ] ||
  { cat "$boot_log" >&2; fail "wineboot left no registry in $WINEPREFIX"; }

mapfile -t tests < <(find "$build_dir/tests" -name '*_test.exe' -type f | sort)
[ ${#tests[@]} -gt 0 ] || fail "no test programs were built in $build_dir/tests"

passed=0
failed=0
for exe in "${tests[@]}"; do
  name="$(basename "$exe" .exe)"
  output="$build_dir/$name.wine.log"
  status=0
  # Windows programs end their lines with CR LF.
  (cd "$(dirname "$exe")" && "$wine" "$exe") 2>&1 | tr -d '\r' >"$output" || status=$?
  run="$(grep -Eo '^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran' "$output" | grep -Eo '^\[==========\] [0-9]+' | grep -Eo '[0-9]+$' || true)"
  ok="$(grep -Eo '^\[  PASSED  \] [0-9]+' "$output" | grep -Eo '[0-9]+$' || echo 0)"
  bad="$(grep -Eo '^\[  FAILED  \] [0-9]+ tests?, listed below' "$output" | grep -Eo '[0-9]+' | head -1 || true)"
  bad="${bad:-0}"
  if [ -z "$run" ]; then
    # The program did not get as far as the summary: it did not start or it crashed.
    echo "$name: no test summary (exit status $status)"
    tail -n 30 "$output"
    bad=$((bad + 1))
  elif [ "$status" -ne 0 ] && [ "$bad" -eq 0 ]; then
    echo "$name: exit status $status after the summary"
    bad=1
  fi
  echo "--- $name: $ok passed, $bad failed"
  # gtest's own summary: from the "ran" line to the end (failed tests listed).
  sed -n '/^\[==========\] .* ran\./,$p' "$output"
  if [ "$bad" -ne 0 ]; then
    grep -E -B2 -A12 'Failure$|error: ' "$output" | head -n 80 || true
  fi
  passed=$((passed + ok))
  failed=$((failed + bad))
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
