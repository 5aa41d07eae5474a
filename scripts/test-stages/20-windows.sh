#!/usr/bin/env bash
# The Windows program: every layer cross-built with mingw-w64 against the
# Windows libraries of the toolchain archive (Qt 6 DLLs, libcurl with
# Schannel), in Release, and run under Wine in throwaway prefixes. One job
# a file in scripts/test-stages/windows/, in this order:
#   build.sh     the Linux programs the Windows ones talk to, the cross
#                build, korvane_pc.exe a GUI program whose DLLs the archive has
#   tidy.sh      clang-tidy on the files only the Windows tree compiles,
#                beside the jobs after it
#   console.sh   every *_test.exe under Wine, headless
#   bench.sh     the bulk direct check's figure under Wine, printed as
#                information (never a verdict)
#   download.sh  the zip holds exactly what korvane_pc.exe needs
#   gui.sh       the download unpacked and run on a virtual X display at
#                100 % and 150 % against the demo service (gui_session.sh,
#                gui_restart.sh): the window, the list, Use, Rotate, Check,
#                Check all, Disable Proxy (greyed out while the system
#                proxy is off), the dark look, the Run value of "Khởi
#                động cùng Windows" on and off, a second start
#                that brings the first window back, the window reopened as
#                it was closed, and a program killed in a stalled service
#                call whose system proxy the next start puts back; Use
#                through the relay with WinINet (gui_relay.sh), and the
#                program killed while the relay carries the system proxy,
#                which the watchdog hands back.
# Never skips: a missing archive or tool, Wine that cannot start, a build
# that fails or a DLL missing from the download all fail the stage. A
# failing console test does not stop the jobs after it; the stage fails at
# the end.
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
windows_who=20-windows
source "$KORVANE_ROOT/scripts/lib/windows.sh"
cd "$KORVANE_ROOT"
windows_stage_dirs
started=$SECONDS
jobs="$KORVANE_ROOT/scripts/test-stages/windows"

run_job() {
  local job_started=$SECONDS status=0
  bash "$jobs/$1.sh" || status=$?
  echo "Windows $1: $((SECONDS - job_started)) s"
  return "$status"
}

run_job build
# clang-tidy needs only the tree: at the lowest priority beside the jobs
# after it, which wait on Wine for most of their time.
nice -n 19 bash "$jobs/tidy.sh" >"$build_dir.tidy.out" 2>&1 &
tidy_pid=$!
tidy_started=$SECONDS

# The Linux hosts the test programs and the window's test build reach on
# 127.0.0.1: the local test service, and the proxies of the checks through
# a proxy (tinyproxy and microsocks with the test accounts, ended with their
# host). Each writes its address to a file once it listens.
service_pid=
proxies_pid=
work="$(mktemp -d "${TMPDIR:-/tmp}/korvane-windows.XXXXXX")"
cleanup() {
  local status=$? pid
  for pid in "$proxies_pid" "$service_pid" "$tidy_pid"; do
    [ -n "$pid" ] || continue
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
"$host_dir/tools/local_service/korvane_local_service_host" --url-file "$work/host-url" >"$work/host.log" 2>&1 &
service_pid=$!
windows_wait_for_address "the local service host" "$service_pid" "$work/host-url" "$work/host.log"
KORVANE_LOCAL_SERVICE_HOST="$(cat "$work/host-url")"
"$host_dir/tests/support/korvane_test_proxies_host" --ports-file "$work/proxy-ports" >"$work/proxies.log" 2>&1 &
proxies_pid=$!
windows_wait_for_address "the test proxies" "$proxies_pid" "$work/proxy-ports" "$work/proxies.log"
KORVANE_TEST_PROXIES="$(cat "$work/proxy-ports")"
export KORVANE_LOCAL_SERVICE_HOST KORVANE_TEST_PROXIES
echo "Local test service host: $KORVANE_LOCAL_SERVICE_HOST; test proxies: $KORVANE_TEST_PROXIES"

console_status=0
run_job console || console_status=$?
run_job bench
run_job download
run_job gui
tidy_status=0
wait "$tidy_pid" || tidy_status=$?
tidy_pid=
cat "$build_dir.tidy.out"
echo "Windows tidy: done $((SECONDS - tidy_started)) s after it started, beside the console and GUI jobs"
echo "Windows stage: $((SECONDS - started)) s"
[ "$tidy_status" -eq 0 ] || windows_fail "clang-tidy (above)"
[ "$console_status" -eq 0 ] || windows_fail "console tests failed (above)"
