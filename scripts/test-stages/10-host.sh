#!/usr/bin/env bash
# The unit, integration and GUI tests, built with g++ for this machine; then
# the style of every C++ file: laid out as .clang-format says, and clean of
# the clang-tidy checks that .clang-tidy names.
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
cd "$KORVANE_ROOT"
mkdir -p build
build_tree build/host "${KORVANE_HOST_TREE_OPTIONS[@]}"
QT_QPA_PLATFORM=offscreen ctest --test-dir build/host --output-on-failure --parallel "$(nproc)" --timeout 300

style_started=$SECONDS
mapfile -t cxx_files < <(git ls-files '*.cpp' '*.h')
[ ${#cxx_files[@]} -gt 0 ] || { echo "10-host: FAILED: no C++ files listed by git" >&2; exit 1; }
clang-format --dry-run --Werror "${cxx_files[@]}" ||
  { echo "10-host: FAILED: files not laid out as .clang-format says (clang-format -i FILE fixes them)" >&2; exit 1; }

# clang-tidy on every file this tree compiles; the Windows and fuzz stages
# check the files that only their trees compile.
mapfile -t tidy_files < <(compiled_sources build/host)
run_tidy 10-host build/host "${tidy_files[@]}"
echo "Style: ${#cxx_files[@]} files laid out as .clang-format says ($((SECONDS - style_started)) s with clang-tidy)"
