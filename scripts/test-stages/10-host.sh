#!/usr/bin/env bash
# The unit, integration and GUI tests, built with g++ for this machine; then
# the layout of every C++ file, as .clang-format says (11-tidy.sh runs
# clang-tidy on this tree).
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
cd "$KORVANE_ROOT"

# First, as it takes no build: MinGW's libstdc++ 12 has no futex under the
# C++20 waits and loses their wake-ups (a test hung in std::latch::wait
# under Wine), so nothing may use them; a mutex and a condition variable
# (tests/support/count_down.h) do the same job.
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
perl scripts/lib/no_cxx20_waits.pl "${sources[@]}" ||
  { echo "10-host: FAILED: a C++20 waiting primitive (std::latch, std::barrier, a semaphore, an atomic's wait or notify, a std::stop_callback or a wait on a stop token) is used above; MinGW's libstdc++ 12 loses their wake-ups, so the Windows build hangs at random: use a mutex and a condition variable (tests/support/count_down.h)" >&2; exit 1; }

mkdir -p build
build_tree build/host "${KORVANE_HOST_TREE_OPTIONS[@]}"
QT_QPA_PLATFORM=offscreen ctest --test-dir build/host --output-on-failure --parallel "$(nproc)" --timeout 300

style_started=$SECONDS
mapfile -t cxx_files < <(git ls-files '*.cpp' '*.h')
[ ${#cxx_files[@]} -gt 0 ] || { echo "10-host: FAILED: no C++ files listed by git" >&2; exit 1; }
clang-format --dry-run --Werror "${cxx_files[@]}" ||
  { echo "10-host: FAILED: files not laid out as .clang-format says (clang-format -i FILE fixes them)" >&2; exit 1; }
echo "Style: ${#cxx_files[@]} files laid out as .clang-format says ($((SECONDS - style_started)) s)"
