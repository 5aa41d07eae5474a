# What every job of the Windows test stage (scripts/test-stages/windows/)
# starts with: the shared functions, the trees, Wine, at the top of the
# checkout. Sourced as the job's first line.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
windows_who=20-windows
source "$KORVANE_ROOT/scripts/lib/windows.sh"
cd "$KORVANE_ROOT"
windows_stage_dirs
windows_find_wine
