#!/usr/bin/env bash
# Builds the project and runs every test: unit, integration and GUI tests,
# and the further stages in scripts/test-stages (in their order). Installs
# the Debian packages it needs when they are missing; safe to run again.
# A stage whose header says "test.sh: beside" runs beside the stages after
# it, at the lowest priority; the run waits for it at the end. A table of
# the stages' times ends the run, a failed one too.
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
cd "$KORVANE_ROOT"

ensure_packages "${KORVANE_BUILD_PACKAGES[@]}" "${KORVANE_TEST_PACKAGES[@]}"

started=$SECONDS
beside_dir="$(mktemp -d "${TMPDIR:-/tmp}/korvane-test-stages.XXXXXX")"
stages=()
declare -A began=() took=() outcome=() beside_pid=()

summary() {
  local status=$? stage
  for stage in "${!beside_pid[@]}"; do
    kill -- -"${beside_pid[$stage]}" 2>/dev/null || true
  done
  echo
  echo "Stage times (s from the start of the run):"
  printf '  %-22s %8s %8s  %s\n' stage start took result
  for stage in "${stages[@]}"; do
    printf '  %-22s %8s %8s  %s\n' "$stage" "${began[$stage]}" "${took[$stage]:--}" "${outcome[$stage]:-stopped}"
  done
  printf '  %-22s %8s %8s\n' "whole run" 0 $((SECONDS - started))
  rm -rf "$beside_dir"
  exit "$status"
}
trap summary EXIT

# Waits for the stages running beside; shows their output. Fails on one
# that failed.
finish_beside() {
  local stage status failed=0
  for stage in "${stages[@]}"; do
    [ -n "${beside_pid[$stage]:-}" ] || continue
    status=0
    wait "${beside_pid[$stage]}" || status=$?
    unset "beside_pid[$stage]"
    took[$stage]=$(($(cat "$beside_dir/$stage.end") - began[$stage]))
    echo "=== $stage (beside the stages after it) ==="
    cat "$beside_dir/$stage.log"
    if [ "$status" -eq 0 ]; then
      outcome[$stage]=passed
      echo "=== $stage: done in ${took[$stage]} s ==="
    else
      outcome[$stage]=FAILED
      echo "=== $stage: FAILED after ${took[$stage]} s ==="
      failed=1
    fi
  done
  return "$failed"
}

for path in scripts/test-stages/*.sh; do
  stage="${path##*/}"
  stages+=("$stage")
  began[$stage]=$((SECONDS - started))
  if grep -qx '# test.sh: beside' "$path"; then
    echo "=== $stage: started beside the stages after it ==="
    # A session of its own, so that a failed run ends all of it; the
    # scheduler shares the cores between sessions before it looks at nice,
    # so the session itself is set to the lowest priority.
    setsid bash -c 'lowest_priority; bash "$1" >"$2.log" 2>&1; status=$?; echo $(($3 + SECONDS)) >"$2.end"; exit $status' \
      _ "$path" "$beside_dir/$stage" "$((SECONDS - started))" &
    beside_pid[$stage]=$!
    continue
  fi
  echo "=== $stage ==="
  stage_started=$SECONDS
  outcome[$stage]=FAILED
  bash "$path"
  took[$stage]=$((SECONDS - stage_started))
  outcome[$stage]=passed
  echo "=== $stage: done in ${took[$stage]} s ==="
done
finish_beside
echo "All test stages passed in $((SECONDS - started)) s."
