#!/usr/bin/env bash
# Builds the project and runs every test: unit, integration and GUI tests,
# and the further stages in scripts/test-stages (in their order). Installs
# the Debian packages it needs when they are missing; safe to run again.
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
cd "$KORVANE_ROOT"

ensure_packages "${KORVANE_BUILD_PACKAGES[@]}" "${KORVANE_TEST_PACKAGES[@]}"

started=$SECONDS
for stage in scripts/test-stages/*.sh; do
  echo "=== ${stage##*/} ==="
  stage_started=$SECONDS
  bash "$stage"
  echo "=== ${stage##*/}: done in $((SECONDS - stage_started)) s ==="
done
echo "All test stages passed in $((SECONDS - started)) s."
