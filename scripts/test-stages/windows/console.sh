#!/usr/bin/env bash
# Every *_test.exe of the Windows tree under Wine, headless, in a throwaway
# prefix: common/ and system_proxy/ on Wine's real registry and wininet.dll,
# the client against the local test service running as a Linux process on
# 127.0.0.1, the checks through a proxy through Debian's tinyproxy and
# microsocks (Linux processes on 127.0.0.1 too; 20-windows.sh starts both
# hosts), korvane_pc.exe's icon, version and manifest read through Windows.
# A program that has not ended after KORVANE_WINDOWS_TEST_LIMIT seconds
# (120) fails, with the output it wrote so far. Prints "windows: N passed,
# N failed"; exits 1 on a failure.
source "$(dirname "${BASH_SOURCE[0]}")/../../lib/windows_job.sh"
limit="${KORVANE_WINDOWS_TEST_LIMIT:-120}"

[ -n "${KORVANE_LOCAL_SERVICE_HOST:-}" ] && [ -n "${KORVANE_TEST_PROXIES:-}" ] ||
  windows_fail "no local service host or test proxies running (20-windows.sh starts them)"

# No display is needed or wanted.
unset DISPLAY WAYLAND_DISPLAY
windows_new_prefix "$build_dir/wineprefix" "$build_dir/wineboot.log"
trap windows_end_prefix EXIT
# The MinGW runtime DLLs every test program loads (Z: is /).
export WINEPATH="Z:${libs_dir//\//\\}\\runtime"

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
  started=$SECONDS
  output="$build_dir/$name.wine.log"
  windows_run_test "$exe" "$output" "$limit" --gtest_filter="-$wine_excluded"
  passed=$((passed + test_passed))
  failed=$((failed + test_failed))
  echo "--- $name: $test_passed passed, $test_failed failed ($((SECONDS - started)) s)"
  # gtest's own summary: from the "ran" line to the end (failed tests listed).
  sed -n '/^\[==========\] .* ran\./,$p' "$output"
  if [ "$test_failed" -ne 0 ]; then
    grep -aE -B2 -A12 'Failure$|error: ' "$output" | head -n 80 || true
  fi
done
echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
