#!/usr/bin/env bash
# The Windows program: every layer cross-built with mingw-w64 against the
# Windows libraries of the toolchain archive (Qt 6 DLLs, libcurl with
# Schannel), in Release, and its console tests run under Wine in a throwaway
# prefix, headless: common/ and system_proxy/ on Wine's real registry and
# wininet.dll, the client against the local test service running as a Linux
# process on 127.0.0.1. Never skips: a missing archive, Wine that cannot
# start or a build that fails all fail the stage.
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
cd "$KORVANE_ROOT"
started=$SECONDS

build_dir="${KORVANE_WINDOWS_BUILD_DIR:-$KORVANE_ROOT/build/windows}"
libs_dir="$build_dir-libs"
host_dir="${KORVANE_HOST_BUILD_DIR:-$KORVANE_ROOT/build/host}"
archive_name=qt6-mingw-x86_64.tar.xz

fail() {
  echo "20-windows: FAILED: $*" >&2
  exit 1
}

# --- The toolchain archive: named, beside this checkout, or beside the
# checkout this one was cloned from or is a worktree of.
find_archive() {
  if [ -n "${KORVANE_WINDOWS_LIBS:-}" ]; then
    [ -f "$KORVANE_WINDOWS_LIBS" ] || fail "KORVANE_WINDOWS_LIBS names no file: $KORVANE_WINDOWS_LIBS"
    echo "$KORVANE_WINDOWS_LIBS"
    return
  fi
  local roots=("$KORVANE_ROOT")
  local origin common
  origin="$(git -C "$KORVANE_ROOT" config --get remote.origin.url 2>/dev/null || true)"
  origin="${origin#file://}"
  [ -n "$origin" ] && [ -d "$origin" ] && roots+=("$(cd "$origin" && pwd)")
  common="$(git -C "$KORVANE_ROOT" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)"
  [ -n "$common" ] && [ -d "$common" ] && roots+=("$(dirname "$common")")
  local root
  for root in "${roots[@]}"; do
    if [ -f "$root/../shared/toolchains/$archive_name" ]; then
      echo "$(cd "$root/../shared/toolchains" && pwd)/$archive_name"
      return
    fi
  done
  cat >&2 <<MSG
20-windows: FAILED: the Windows toolchain archive $archive_name was not found
  (looked at \$KORVANE_WINDOWS_LIBS and at ../shared/toolchains/ beside this checkout,
  beside the checkout it was cloned from and beside its main worktree).
  Point KORVANE_WINDOWS_LIBS at a copy, or make one (about an hour on 2 cores):
    sudo scripts/build-windows-libs.sh /opt/qt6-mingw /tmp/windows-toolchain \$PWD/../shared/toolchains/$archive_name
MSG
  exit 1
}
archive="$(find_archive)"
echo "Windows libraries: $archive"
if [ -f "$archive.sha256" ]; then
  expected="$(awk '{print $1}' "$archive.sha256")"
  actual="$(sha256sum "$archive" | awk '{print $1}')"
  [ "$expected" = "$actual" ] || fail "$archive does not match its SHA-256 ($archive.sha256)"
else
  actual="$(sha256sum "$archive" | awk '{print $1}')"
fi

# Unpacked into the build tree once per archive; never into the sources.
if [ "$(cat "$libs_dir/.archive-sha256" 2>/dev/null || true)" != "$actual" ]; then
  rm -rf "$libs_dir"
  mkdir -p "$libs_dir"
  tar -C "$libs_dir" -xJf "$archive" || fail "cannot unpack $archive"
  echo "$actual" >"$libs_dir/.archive-sha256"
fi
for needed in lib/cmake/Qt6/Qt6Config.cmake lib/cmake/CURL/CURLConfig.cmake lib/libcurl.a \
  bin/Qt6Core.dll runtime/libstdc++-6.dll; do
  [ -e "$libs_dir/$needed" ] || fail "the archive holds no $needed"
done

# --- Wine: the loader of the wine64 package (which brings no "wine" wrapper
# without its recommends).
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine || true)"
[ -x "$wineserver" ] || wineserver="$(command -v wineserver64 || command -v wineserver || true)"
[ -n "$wine" ] && [ -x "$wine" ] || fail "no Wine loader found (package wine64)"
[ -n "$wineserver" ] && [ -x "$wineserver" ] || fail "no wineserver found (package wine64)"
command -v x86_64-w64-mingw32-g++-posix >/dev/null || fail "no MinGW compiler (package g++-mingw-w64-x86-64-posix)"

# --- The local test service's host, a Linux program: from the host tree,
# configured as the host stage configures it, so nothing is built twice.
mkdir -p "$(dirname "$build_dir")" "$(dirname "$host_dir")"
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$KORVANE_ROOT" -B "$host_dir" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVANE_BUILD_BENCH=ON >"$host_dir.configure.log" 2>&1 || { cat "$host_dir.configure.log"; fail "host configure"; }
cmake --build "$host_dir" --target korvane_local_service_host --parallel "$(nproc)" || fail "host service build"
host_program="$host_dir/tools/local_service/korvane_local_service_host"

# --- The cross build, Release: the whole program and the tests this stage
# runs (the Windows build adds no other targets).
build_started=$SECONDS
build_tree "$build_dir" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$KORVANE_ROOT/cmake/mingw-w64.cmake" -DCMAKE_PREFIX_PATH="$libs_dir" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake ||
  fail "the Windows build"
echo "Windows build: $((SECONDS - build_started)) s"

# korvane_pc.exe: a GUI program (no console window), and every DLL it loads
# is either in the archive or part of Windows.
program="$build_dir/app/korvane_pc.exe"
[ -f "$program" ] || fail "no $program"
headers="$(x86_64-w64-mingw32-objdump -p "$program")"
grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" || fail "korvane_pc.exe is not a Windows GUI program"
while read -r dll; do
  case "$dll" in
    Qt6*.dll) [ -f "$libs_dir/bin/$dll" ] || fail "korvane_pc.exe needs $dll, which the archive lacks" ;;
    lib*.dll) [ -f "$libs_dir/runtime/$dll" ] || fail "korvane_pc.exe needs $dll, which the archive lacks" ;;
  esac
done < <(sed -n 's/^\tDLL Name: //p' <<<"$headers")
echo "korvane_pc.exe: Windows GUI program, $(stat -c %s "$program") bytes, loads: $(sed -n 's/^\tDLL Name: //p' <<<"$headers" | tr '\n' ' ')"

# --- A fresh prefix for every run: the tests write its HKCU Internet
# Settings. Headless: no display is needed or wanted, and no Mono/Gecko
# installer may ask.
export WINEPREFIX="$build_dir/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# The MinGW runtime DLLs every program of this build loads (Z: is /).
export WINEPATH="Z:${libs_dir//\//\\}\\runtime"
unset DISPLAY WAYLAND_DISPLAY
rm -rf "$WINEPREFIX"

service_pid=
work="$(mktemp -d "${TMPDIR:-/tmp}/korvane-windows.XXXXXX")"
cleanup() {
  local status=$?
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

boot_log="$build_dir/wineboot.log"
if ! timeout 300 "$wine" wineboot -i >"$boot_log" 2>&1; then
  cat "$boot_log" >&2
  fail "wineboot could not create the prefix $WINEPREFIX"
fi
"$wineserver" -w
[ -f "$WINEPREFIX/user.reg" ] && [ -f "$WINEPREFIX/system.reg" ] ||
  { cat "$boot_log" >&2; fail "wineboot left no registry in $WINEPREFIX"; }

"$host_program" --url-file "$work/host-url" >"$work/host.log" 2>&1 &
service_pid=$!
for _ in $(seq 100); do
  [ -s "$work/host-url" ] && break
  kill -0 "$service_pid" 2>/dev/null || { cat "$work/host.log"; fail "the local service host ended at start"; }
  sleep 0.1
done
[ -s "$work/host-url" ] || fail "the local service host gave no address"
KORVANE_LOCAL_SERVICE_HOST="$(cat "$work/host-url")"
export KORVANE_LOCAL_SERVICE_HOST
echo "Local test service host: $KORVANE_LOCAL_SERVICE_HOST"

# Left out under Wine, by name: Wine's Schannel accepts a self-signed
# certificate that Windows refuses and fails to verify against a CA file, so
# certificate verification is shown by the host stage (OpenSSL) only.
# HttpTransport.HttpsGoesThroughSchannel shows that HTTPS takes Schannel.
wine_excluded="Post.RefusesAServiceWhoseCertificateIsNotTrusted"
wine_excluded+=":Post.SucceedsOverHttpsWhenTheServiceCertificateIsTrusted"
wine_excluded+=":HttpTransport.TrustsOnlyTheGivenAuthority"

mapfile -t tests < <(find "$build_dir/tests" -name '*_test.exe' -type f | sort)
[ ${#tests[@]} -gt 0 ] || fail "no test programs were built in $build_dir/tests"

passed=0
failed=0
for exe in "${tests[@]}"; do
  name="$(basename "$exe" .exe)"
  output="$build_dir/$name.wine.log"
  status=0
  test_started=$SECONDS
  # Windows programs end their lines with CR LF.
  (cd "$(dirname "$exe")" && timeout 900 "$wine" "$exe" --gtest_filter="-$wine_excluded") 2>&1 |
    tr -d '\r' >"$output" || status=$?
  # -a: a test's output may hold any bytes (the hostile answers' NULs).
  run="$(grep -aEo '^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran' "$output" | grep -Eo '^\[==========\] [0-9]+' | grep -Eo '[0-9]+$' || true)"
  ok="$(grep -aEo '^\[  PASSED  \] [0-9]+' "$output" | grep -Eo '[0-9]+$' || echo 0)"
  bad="$(grep -aEo '^\[  FAILED  \] [0-9]+ tests?, listed below' "$output" | grep -Eo '[0-9]+' | head -1 || true)"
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
  echo "--- $name: $ok passed, $bad failed ($((SECONDS - test_started)) s)"
  # gtest's own summary: from the "ran" line to the end (failed tests listed).
  sed -n '/^\[==========\] .* ran\./,$p' "$output"
  if [ "$bad" -ne 0 ]; then
    grep -aE -B2 -A12 'Failure$|error: ' "$output" | head -n 80 || true
  fi
  passed=$((passed + ok))
  failed=$((failed + bad))
done

echo "Windows stage: $((SECONDS - started)) s"
echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
