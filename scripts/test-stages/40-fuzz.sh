#!/usr/bin/env bash
# The libFuzzer targets in fuzz/, built with clang in a tree of their own
# (every library instrumented for coverage, ASan and UBSan), each run for a
# short bounded time on a copy of its seed corpus. A crash, a leak, a hang,
# running out of memory or any sanitizer report fails the stage.
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"
cd "$KORVANE_ROOT"

dir="${KORVANE_FUZZ_BUILD_DIR:-build/fuzz}"
seconds="${KORVANE_FUZZ_SECONDS:-30}"
mkdir -p "$(dirname "$dir")"
CC=clang CXX=clang++ cmake -S "$KORVANE_ROOT" -B "$dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DKORVANE_BUILD_FUZZ=ON -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_TOOLS=OFF \
  >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" --target korvane_fuzzers --parallel "$(nproc)"

# clang-tidy on the fuzz targets, which only this tree compiles.
mapfile -t fuzz_sources < <(compiled_sources "$dir" | grep '/fuzz/')
run_tidy 40-fuzz "$dir" "${fuzz_sources[@]}"

work="$(mktemp -d "${TMPDIR:-/tmp}/korvane-fuzz-run.XXXXXX")"
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# Runs one target; its output goes to $work/<target>.log.
run_target() {
  local target="$1"
  local binary="$dir/fuzz/$target"
  local corpus="$work/corpus/$target"
  local artifacts="$work/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  cp -R "fuzz/corpus/$target/." "$corpus/"
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" >"$work/$target.log" 2>&1 || return 1
  # Reports that do not stop the run (an uninstrumented library) still fail it.
  if grep -qE 'runtime error:|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)' "$work/$target.log"; then
    return 1
  fi
}

targets=()
for corpus in fuzz/corpus/*/; do
  target="$(basename "$corpus")"
  [ -x "$dir/fuzz/$target" ] || { echo "No fuzz target built for fuzz/corpus/$target"; exit 1; }
  targets+=("$target")
done

# One target per core at a time; they all run for the same time, so batches
# lose nothing.
failed=()
batch=()
finish_batch() {
  local target
  for target in "${batch[@]}"; do
    wait "${batch_pid[$target]}" || failed+=("$target")
  done
  batch=()
}
declare -A batch_pid=()
for target in "${targets[@]}"; do
  echo "fuzzing $target for ${seconds} s"
  run_target "$target" &
  batch_pid[$target]=$!
  batch+=("$target")
  [ "${#batch[@]}" -lt "$(nproc)" ] || finish_batch
done
[ "${#batch[@]}" -eq 0 ] || finish_batch

for target in "${targets[@]}"; do
  stats="$(grep -E '^stat::number_of_executed_units' "$work/$target.log" | awk '{print $2}' || true)"
  echo "$target: ${stats:-?} inputs"
done
for target in "${failed[@]}"; do
  echo "=== $target FAILED; its log ends with:"
  tail -n 60 "$work/$target.log"
  for artifact in "$work/artifacts/$target"/*; do
    [ -e "$artifact" ] || continue
    echo "--- input that failed (base64), $(basename "$artifact"):"
    head -c 4096 "$artifact" | base64
  done
done
passed=$(( ${#targets[@]} - ${#failed[@]} ))
echo "fuzz: ${passed} passed, ${#failed[@]} failed"
[ "${#failed[@]}" -eq 0 ]
