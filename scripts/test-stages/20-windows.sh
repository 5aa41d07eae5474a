#!/usr/bin/env bash
# The Windows program: every layer cross-built with mingw-w64 against the
# Windows libraries of the toolchain archive (Qt 6 DLLs, libcurl with
# Schannel), in Release, and run under Wine in throwaway prefixes:
#   - the console tests, headless: common/ and system_proxy/ on Wine's real
#     registry and wininet.dll, the client against the local test service
#     running as a Linux process on 127.0.0.1, the checks through a proxy
#     through Debian's tinyproxy and microsocks, Linux processes on
#     127.0.0.1 too, korvane_pc.exe's icon, version and manifest read
#     through Windows;
#   - the download (scripts/package-windows.sh) unpacked into a fresh
#     folder and run from there with Qt's windows platform plugin on a
#     virtual X display, at 100 % and at 150 % scale, against the demo
#     service: the window, the list, Use, Rotate, Check, Check all (the
#     window responding while the batch runs), Disable Proxy (its
#     button and the tray menu's), the dark look as AppsUseLightTheme asks,
#     a second start of korvane_pc.exe that brings the first window back
#     from the tray and ends, the window reopened as it was closed, and a
#     program killed in a stalled service call whose system proxy the next
#     start of korvane_pc.exe puts back.
# Never skips: a missing archive or tool, Wine that cannot start, a build
# that fails or a DLL missing from the download all fail the stage.
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
windows_who=20-windows
source "$KORVANE_ROOT/scripts/lib/windows.sh"
cd "$KORVANE_ROOT"
started=$SECONDS

build_dir="${KORVANE_WINDOWS_BUILD_DIR:-$KORVANE_ROOT/build/windows}"
libs_dir="$build_dir-libs"
host_dir="${KORVANE_HOST_BUILD_DIR:-$KORVANE_ROOT/build/host}"

archive="$(windows_find_archive)"
echo "Windows libraries: $archive"
windows_unpack_libs "$archive" "$libs_dir"

windows_find_wine
command -v x86_64-w64-mingw32-g++-posix >/dev/null || windows_fail "no MinGW compiler (package g++-mingw-w64-x86-64-posix)"
for tool in Xvfb:xvfb xdotool:xdotool zip:zip unzip:unzip; do
  command -v "${tool%%:*}" >/dev/null || windows_fail "no ${tool%%:*} (package ${tool##*:})"
done

# --- The Linux programs the Windows ones talk to: the local test service's
# host and the demo service, from the host tree, configured as the host
# stage configures it, so nothing is built twice.
mkdir -p "$(dirname "$build_dir")" "$(dirname "$host_dir")"
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$KORVANE_ROOT" -B "$host_dir" -G Ninja "${launcher[@]}" "${KORVANE_HOST_TREE_OPTIONS[@]}" \
  >"$host_dir.configure.log" 2>&1 || { cat "$host_dir.configure.log"; windows_fail "host configure"; }
cmake --build "$host_dir" --target korvane_local_service_host korvane_demo_service korvane_test_proxies_host \
  --parallel "$(nproc)" || windows_fail "host service build"
host_program="$host_dir/tools/local_service/korvane_local_service_host"
proxies_program="$host_dir/tests/support/korvane_test_proxies_host"
demo_program="$host_dir/tools/demo_service/korvane_demo_service"

# --- The cross build, Release: the whole program and the test programs this
# stage runs (the Windows build adds no other targets).
build_started=$SECONDS
windows_configure "$build_dir" "$libs_dir"
cmake --build "$build_dir" --parallel "$(nproc)" || windows_fail "the Windows build"
echo "Windows build: $((SECONDS - build_started)) s"

# clang-tidy on the files that only this tree compiles (the host stage
# checks the rest), with clang told the target and where MinGW's C++
# headers are.
[ -f "$host_dir/compile_commands.json" ] || windows_fail "no $host_dir/compile_commands.json"
mingw_gcc="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
mapfile -t windows_only < <(compiled_sources "$build_dir" "$host_dir")
run_tidy 20-windows "$build_dir" -extra-arg=--target=x86_64-w64-mingw32 \
  -extra-arg=-isystem"$mingw_gcc/include/c++" -extra-arg=-isystem"$mingw_gcc/include/c++/x86_64-w64-mingw32" \
  "${windows_only[@]}"

# korvane_pc.exe: a GUI program (no console window), and every DLL it loads
# is either in the archive or part of Windows.
program="$build_dir/app/korvane_pc.exe"
[ -f "$program" ] || windows_fail "no $program"
headers="$(x86_64-w64-mingw32-objdump -p "$program")"
grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" || windows_fail "korvane_pc.exe is not a Windows GUI program"
while read -r dll; do
  case "$dll" in
    Qt6*.dll) [ -f "$libs_dir/bin/$dll" ] || windows_fail "korvane_pc.exe needs $dll, which the archive lacks" ;;
    lib*.dll) [ -f "$libs_dir/runtime/$dll" ] || windows_fail "korvane_pc.exe needs $dll, which the archive lacks" ;;
  esac
done < <(sed -n 's/^\tDLL Name: //p' <<<"$headers")
echo "korvane_pc.exe: Windows GUI program, $(stat -c %s "$program") bytes, loads: $(sed -n 's/^\tDLL Name: //p' <<<"$headers" | tr '\n' ' ')"

service_pid=
proxies_pid=
demo_pid=
gui_pids=()
work="$(mktemp -d "${TMPDIR:-/tmp}/korvane-windows.XXXXXX")"
cleanup() {
  local status=$?
  local pid
  for pid in "${gui_pids[@]}" "$demo_pid" "$proxies_pid" "$service_pid"; do
    [ -n "$pid" ] || continue
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  for prefix in "$build_dir/wineprefix" "$build_dir/wineprefix-gui"; do
    WINEPREFIX="$prefix" "$wineserver" -k >/dev/null 2>&1 || true
  done
  windows_stop_display
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

# --- The console tests, headless: no display is needed or wanted.
unset DISPLAY WAYLAND_DISPLAY
windows_new_prefix "$build_dir/wineprefix" "$build_dir/wineboot.log"
# The MinGW runtime DLLs every test program loads (Z: is /).
export WINEPATH="Z:${libs_dir//\//\\}\\runtime"

# A service started in the background writes its address to a file once it
# listens: wait_for_address WHAT PID URL_FILE LOG.
wait_for_address() {
  address_written() {
    [ -s "$3" ] && return 0
    kill -0 "$2" 2>/dev/null || { cat "$4"; windows_fail "$1 ended at start"; }
    return 1
  }
  windows_wait_for 60 "$1" address_written "$@"
}

"$host_program" --url-file "$work/host-url" >"$work/host.log" 2>&1 &
service_pid=$!
wait_for_address "the local service host" "$service_pid" "$work/host-url" "$work/host.log"
KORVANE_LOCAL_SERVICE_HOST="$(cat "$work/host-url")"
export KORVANE_LOCAL_SERVICE_HOST
echo "Local test service host: $KORVANE_LOCAL_SERVICE_HOST"
# The proxies of the checks through a proxy: tinyproxy and microsocks, with
# the test accounts, started by a Linux host that ends them with itself.
"$proxies_program" --ports-file "$work/proxy-ports" >"$work/proxies.log" 2>&1 &
proxies_pid=$!
wait_for_address "the test proxies" "$proxies_pid" "$work/proxy-ports" "$work/proxies.log"
KORVANE_TEST_PROXIES="$(cat "$work/proxy-ports")"
export KORVANE_TEST_PROXIES
echo "Test proxies: $KORVANE_TEST_PROXIES"

# Left out under Wine, by name: Wine's Schannel accepts a self-signed
# certificate that Windows refuses and fails to verify against a CA file, so
# certificate verification is shown by the host stage (OpenSSL) only.
# HttpTransport.HttpsGoesThroughSchannel shows that HTTPS takes Schannel.
wine_excluded="Post.RefusesAServiceWhoseCertificateIsNotTrusted"
wine_excluded+=":Post.SucceedsOverHttpsWhenTheServiceCertificateIsTrusted"
wine_excluded+=":HttpTransport.TrustsOnlyTheGivenAuthority"
wine_excluded+=":ThroughProxy.HttpsCheckUrlIsVerified"

mapfile -t tests < <(find "$build_dir/tests" -name '*_test.exe' -type f | sort)
[ ${#tests[@]} -gt 0 ] || windows_fail "no test programs were built in $build_dir/tests"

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
"$wineserver" -k >/dev/null 2>&1 || true
unset WINEPATH

# --- The download, run as a user runs it: unpacked into a fresh folder, on
# a display, in a prefix of its own. The folder holds only what the zip
# holds (plus the window's test build, which loads the same DLLs), so a
# DLL or plugin missing from the zip fails here.
gui_started=$SECONDS
KORVANE_WINDOWS_BUILD_DIR="$build_dir" bash "$KORVANE_ROOT/scripts/package-windows.sh" || windows_fail "packaging"
version="$(windows_project_version "$build_dir")"
zip_file="$KORVANE_ROOT/dist/korvane-pc-$version-windows-x64.zip"
# The programs and libraries in the download: these, and nothing else (no
# test library, no platform plugin the program does not use).
contents="$(unzip -Z1 "$zip_file")" || windows_fail "cannot list $zip_file"
shipped="$(grep -iE '\.(exe|dll)$' <<<"$contents" | sed 's|^[^/]*/||' | LC_ALL=C sort)"
wanted="$(printf '%s\n' korvane_pc.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libgcc_s_seh-1.dll libstdc++-6.dll \
  libwinpthread-1.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll | LC_ALL=C sort)"
[ "$shipped" = "$wanted" ] || windows_fail "the download's programs and libraries differ from what korvane_pc.exe needs:
$(diff <(echo "$wanted") <(echo "$shipped") || true)"
for text in README.txt licenses/qt/LGPL-3.0-only.txt licenses/qt/SOURCE.txt licenses/curl/COPYING; do
  grep -qxF "korvane-pc-$version-windows-x64/$text" <<<"$contents" || windows_fail "the download holds no $text"
done
smoke_program="$build_dir/tests/app/korvane_window_smoke.exe"
[ -f "$smoke_program" ] || windows_fail "no $smoke_program"

# Room for the window at 150 %: 1770x1020 physical pixels.
windows_start_display 2560x1440 "$work/xvfb.log"
windows_new_prefix "$build_dir/wineprefix-gui" "$build_dir/wineboot-gui.log"
windows_prefix_fonts

demo_token="demo-token-korvane-0001"
"$demo_program" --token "$demo_token" --url-file "$work/demo-url" --watch-pid $$ >"$work/demo.log" 2>&1 &
demo_pid=$!
wait_for_address "the demo service" "$demo_pid" "$work/demo-url" "$work/demo.log"
demo_url="$(cat "$work/demo-url")"
echo "Demo service: $demo_url"

# Ended, or ended and not yet waited for.
process_ended() {
  [ ! -e "/proc/$1" ] || [ "$(sed 's/.*) //;s/ .*//' "/proc/$1/stat" 2>/dev/null)" = Z ]
}
# The lines of a log beside a Windows program, without their CR.
log_lines() {
  tr -d '\r' <"$1" 2>/dev/null || true
}
expect_log_line() {
  grep -qxF -- "$2" <(log_lines "$1") || { log_lines "$1" | tail -n 20; windows_fail "$(basename "$1") has no line \"$2\""; }
}
# The client log's messages, without the date and time in front.
client_log_messages() {
  log_lines "$1/korvane_client.log" | sed 's/^\[[^]]*\] //'
}
expect_client_log_line() {
  grep -qxF -- "$2" <(client_log_messages "$1") ||
    { log_lines "$1/korvane_client.log" | tail -n 20; windows_fail "korvane_client.log has no line \"$2\""; }
}
# Whether the registry holds ProxyEnable ENABLE (0x0, 0x1) and ProxyServer SERVER.
proxy_is() {
  local values
  values="$(windows_proxy_values)"
  [ "$(sed -n 1p <<<"$values")" = "$1" ] && [ "$(sed -n 2p <<<"$values")" = "$2" ]
}
expect_proxy() {
  proxy_is "$1" "$2" && return 0
  local values
  values="$(windows_proxy_values)"
  windows_fail "$3: the registry holds ProxyEnable=$(sed -n 1p <<<"$values") ProxyServer=\"$(sed -n 2p <<<"$values")\", not ProxyEnable=$1 ProxyServer=\"$2\""
}

gui_check() {
  local dpi="$1"
  local scale=$((dpi * 100 / 96))
  local check_started=$SECONDS
  echo "--- The download under Wine at $scale % ($dpi dpi)"
  windows_prefix_dpi "$dpi"
  # Unpacked where a user named Nguyễn keeps downloads: the program folder
  # is found and used through a non-ASCII path with a blank in it.
  local folder
  folder="$(windows_unpack_download "$zip_file" "$work/Nguyễn $dpi/Tải về")"
  cp "$smoke_program" "$folder/"
  windows_demo_config "$folder" "$demo_url" "$demo_token"

  # 1. The window driven with real mouse input (korvane_window_smoke.cpp
  # says what it does), until it sits in a list call that is never answered
  # and is killed there.
  local smoke_log="$work/smoke-$dpi.log"
  (cd "$folder" && exec "$wine" korvane_window_smoke.exe session) >"$smoke_log" 2>&1 &
  local smoke_pid=$!
  gui_pids+=("$smoke_pid")
  # The session's line $1 once it is written; a session that ended first fails.
  session_says() {
    grep -aq "^smoke: $1" "$smoke_log" && return 0
    process_ended "$smoke_pid" || return 1
    log_lines "$smoke_log" | tail -n 40
    windows_fail "the window's session ended before \"smoke: $1\""
  }
  # Its window closed to the tray, it waits for a second start of
  # korvane_pc.exe from the same folder, which must bring that window to the
  # front and end at once with status 0, opening none of its own.
  windows_wait_for 180 "the window's session to wait for a second start" session_says "waiting for a second start"
  local second_log="$work/second-$dpi.log" second_status=0
  (cd "$folder" && exec timeout 120 "$wine" korvane_pc.exe) >"$second_log" 2>&1 || second_status=$?
  [ "$second_status" -eq 0 ] ||
    { log_lines "$second_log" | tail -n 20; windows_fail "the second start of korvane_pc.exe ended with status $second_status"; }
  expect_log_line "$folder/korvane_pc.log" "Korvane PC Client đang chạy từ thư mục này: đưa cửa sổ của nó lên trước."
  windows_wait_for 180 "the window's session to reach its stalled call" session_says "stalling"
  log_lines "$smoke_log" | grep -a '^smoke:'
  echo "Second start: korvane_pc.exe ended with status 0 and brought the first window to the front"
  # The direct route guard writes its journal, then switches the proxy off
  # (0 and the empty text) for the length of the call.
  switched_off() {
    [ -f "$folder/korvane_proxy_restore.json" ] && proxy_is 0x0 ""
  }
  windows_wait_for 60 "the stalled call to switch the system proxy off" switched_off
  kill -KILL "$smoke_pid"
  wait "$smoke_pid" 2>/dev/null || true
  expect_proxy 0x0 "" "after the kill"
  [ -f "$folder/korvane_proxy_restore.json" ] || windows_fail "the kill left no restore journal"
  echo "Killed in the stalled call: ProxyEnable 0, ProxyServer empty, journal kept"

  # What the session did, as its own lines name it, in the program's logs.
  local smoke_lines rotating order_port used
  smoke_lines="$(log_lines "$smoke_log")"
  rotating="$(sed -n 's/^smoke: Use: each point of \[Use\] switched the system proxy on to //p' <<<"$smoke_lines")"
  order_port="$(sed -n 's/^smoke: Rotate: each point of \[Rotate\] asked the service to rotate //p' <<<"$smoke_lines")"
  used="$(sed -n 's/^smoke: Use: system proxy on to //p' <<<"$smoke_lines")"
  [ -n "$rotating" ] && [ -n "$order_port" ] && [ -n "$used" ] || windows_fail "the session's lines are incomplete"
  expect_log_line "$folder/korvane_pc.log" "[OK] Đã tải 12 proxy từ API."
  expect_log_line "$folder/korvane_pc.log" "[OK] Dùng proxy $rotating"
  expect_log_line "$folder/korvane_pc.log" "[OK] Rotate thành công cho $order_port."
  expect_log_line "$folder/korvane_pc.log" "[OK] Proxy $rotating => LIVE (API status)."
  expect_log_line "$folder/korvane_pc.log" "[CALL] Check 12 proxy (9 API status, 3 kết nối trực tiếp)..."
  grep -qE '^\[OK\] Check xong 12 proxy: 7 Live, 5 Die \([0-9.]+ s\)\.$' <(log_lines "$folder/korvane_pc.log") ||
    windows_fail "korvane_pc.log does not end a batch with 7 Live, 5 Die"
  expect_log_line "$folder/korvane_pc.log" "[OK] Đã tắt System Proxy."
  expect_log_line "$folder/korvane_pc.log" "[OK] Dùng proxy $used"
  local rotations
  rotations="$(grep -cxF "REQUEST POST $demo_url/proxy/rotate" <(client_log_messages "$folder") || true)"
  [ "$rotations" -eq 3 ] || windows_fail "korvane_client.log shows $rotations rotate requests to the demo service, not 3"
  echo "Logs: the status lines of load, Use, Rotate, Check, Check all, Disable Proxy and Use; 3 rotate requests"

  # 2. korvane_pc.exe started again: the system proxy comes back before its
  # window opens, and the window has its title and the size the session's
  # window was closed with.
  local pc_log="$work/korvane_pc-$dpi.log"
  (cd "$folder" && exec "$wine" korvane_pc.exe) >"$pc_log" 2>&1 &
  local pc_pid=$!
  gui_pids+=("$pc_pid")
  window_shown() {
    windows_window_of "$pc_pid" >/dev/null && return 0
    process_ended "$pc_pid" || return 1
    windows_fail "korvane_pc.exe ended before its window was shown"
  }
  # Bounded generously: a loaded machine makes a Wine start slow. A hang or
  # an early end fails here, with what the display and the logs hold then.
  if ! (windows_wait_for 120 "korvane_pc.exe's window" window_shown); then
    echo "Windows on the display: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' '|')" >&2
    log_lines "$pc_log" | tail -n 40
    log_lines "$folder/korvane_pc.log" | tail -n 20
    windows_fail "no window of korvane_pc.exe (process $pc_pid)"
  fi
  local window
  window="$(windows_window_of "$pc_pid")"
  expect_client_log_line "$folder" "Restoring system proxy left switched off by an interrupted API call."
  expect_proxy 0x1 "http=$used;https=$used" "after the next start"
  [ ! -e "$folder/korvane_proxy_restore.json" ] || windows_fail "the restore journal is still there"
  echo "Next start: ProxyEnable 1, ProxyServer http=$used;https=$used put back, journal gone"

  # At the size the session's window was closed with (korvane_pc.ini).
  local title width height closed_width closed_height
  read -r closed_width closed_height < <(sed -n 's/^smoke: window: closed at \([0-9]*\)x\([0-9]*\) .*/\1 \2/p' <<<"$smoke_lines")
  [ -n "$closed_width" ] || windows_fail "the session did not say the size its window was closed with"
  title="$(xdotool getwindowname "$window")"
  eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=[0-9]+$')"
  width="$WIDTH"
  height="$HEIGHT"
  [ "$title" = "Korvane – PC Client" ] || windows_fail "korvane_pc.exe's window is titled \"$title\""
  [ "$width" -eq $((closed_width * dpi / 96)) ] && [ "$height" -eq $((closed_height * dpi / 96)) ] ||
    windows_fail "korvane_pc.exe's window is ${width}x${height}, not $((closed_width * dpi / 96))x$((closed_height * dpi / 96))"
  echo "korvane_pc.exe: window \"$title\", ${width}x${height} physical pixels, as the last window was closed"

  # Closed as a user closes it (WM_CLOSE), it ends with status 0.
  timeout 60 "$wine" taskkill /im korvane_pc.exe >/dev/null 2>&1 || windows_fail "taskkill could not reach korvane_pc.exe"
  windows_wait_for 60 "korvane_pc.exe to end after its window was closed" process_ended "$pc_pid"
  local pc_status=0
  wait "$pc_pid" || pc_status=$?
  [ "$pc_status" -eq 0 ] || { log_lines "$pc_log"; windows_fail "korvane_pc.exe ended with status $pc_status"; }
  echo "--- $scale %: passed ($((SECONDS - check_started)) s)"
}

gui_check 96
gui_check 144
echo "Windows GUI checks: $((SECONDS - gui_started)) s"

echo "Windows stage: $((SECONDS - started)) s"
echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
