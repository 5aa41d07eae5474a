#!/usr/bin/env bash
# The unit, integration and GUI tests again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer. Any report fails its test: ASan and UBSan abort,
# LeakSanitizer fails the exit. clang at -O0 with line tables only builds this
# tree in about a third of the time g++ -O1 -g takes, and the tests still run
# in a minute or two. Then the tests of the threaded code under
# ThreadSanitizer, in a small tree of their own.
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
cd "$KORVANE_ROOT"

dir="${KORVANE_ASAN_BUILD_DIR:-build/asan}"
mkdir -p "$(dirname "$dir")"
CC=clang CXX=clang++ build_tree "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only -O0" \
  -DKORVANE_SANITIZE=ON

# Leaks inside third-party libraries (Qt's platform plugins, fontconfig) are
# listed in the suppressions file; leaks of our own are never suppressed.
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$KORVANE_ROOT/scripts/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# --- ThreadSanitizer on the threaded code: the check engine, and the client
# and direct route guard that its threads call. Only the targets these tests
# need are built; any report fails its test.
tsan_dir="${KORVANE_TSAN_BUILD_DIR:-$KORVANE_ROOT/build/tsan}"
tsan_tests=(
  checks_direct_check_test checks_liveness_test checks_direct_runner_test checks_direct_engine_test
  checks_service_runner_test
  checks_proxy_runner_test checks_inbox_test
  system_proxy_switch_test system_proxy_direct_route_guard_test system_proxy_native_platform_test
  client_config_test client_request_test client_proxy_operations_test client_http_transport_test
  client_password_masking_test client_body_text_test client_streamed_list_answer_test
  client_concurrent_calls_test common_files_test
  store_table_store_test store_kill_test
  relay_test relay_upstream_log_test relay_watchdog_test system_proxy_handback_test
)
tsan_started=$SECONDS
# Built at the lowest priority while the AddressSanitizer tests run: they
# wait on sockets and timers for much of their time.
setsid bash -c 'source "$1/scripts/lib/common.sh" && lowest_priority && shift && "$@"' _ "$KORVANE_ROOT" \
  tsan_build "$tsan_dir" "${tsan_tests[@]}" \
  >"$tsan_dir.build.log" 2>&1 &
tsan_build=$!
trap 'kill -- -"$tsan_build" 2>/dev/null || true' EXIT

QT_QPA_PLATFORM=offscreen ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" --timeout 600
tsan_status=0
wait "$tsan_build" || tsan_status=$?
tail -n 1 "$tsan_dir.build.log"
trap - EXIT
[ "$tsan_status" -eq 0 ] || { cat "$tsan_dir.build.log"; echo "30-sanitize: FAILED: the ThreadSanitizer build" >&2; exit 1; }
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$KORVANE_ROOT/tests/tsan_suppressions.txt"
tsan_failed=()
for name in "${tsan_tests[@]}"; do
  binary="$(find "$tsan_dir/tests" -name "$name" -type f -executable | head -n 1)"
  [ -n "$binary" ] || { echo "30-sanitize: FAILED: no $name in $tsan_dir" >&2; exit 1; }
  if (cd "$(dirname "$binary")" && timeout 600 "$binary" >"$tsan_dir/$name.log" 2>&1); then
    echo "tsan ok    $name"
  else
    echo "tsan FAIL  $name; its output ends with:"
    tail -n 60 "$tsan_dir/$name.log"
    tsan_failed+=("$name")
  fi
done
echo "ThreadSanitizer: ${#tsan_tests[@]} test programs, ${#tsan_failed[@]} failed ($((SECONDS - tsan_started)) s)"
[ ${#tsan_failed[@]} -eq 0 ]
