#!/usr/bin/env bash
# The unit, integration and GUI tests again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer. Any report fails its test: ASan and UBSan abort,
# LeakSanitizer fails the exit. clang at -O0 with line tables only builds this
# tree in about a third of the time g++ -O1 -g takes, and the tests still run
# in a minute or two.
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
QT_QPA_PLATFORM=offscreen ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" --timeout 600
