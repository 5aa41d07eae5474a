#!/usr/bin/env bash
# The download, run as a user runs it: unpacked into a fresh folder (with
# only what the zip holds, plus the window's test build, which loads the
# same DLLs, so a DLL or plugin missing from the zip fails here), on a
# virtual X display, in a prefix of its own, against the demo service, at
# 100 % and at 150 % scale. Each scale: gui_session.sh drives the window
# and kills it in a stalled call, gui_restart.sh starts korvane_pc.exe again;
# at 100 %, gui_relay.sh uses the relay and kills the program while the
# relay carries the system proxy.
source "$(dirname "${BASH_SOURCE[0]}")/../../lib/windows_job.sh"
here="$KORVANE_ROOT/scripts/test-stages/windows"

version="$(windows_project_version "$build_dir")"
zip_file="$KORVANE_ROOT/dist/korvane-pc-$version-windows-x64.zip"
[ -f "$zip_file" ] || windows_fail "no $zip_file (download.sh makes it)"
smoke_program="$build_dir/tests/app/korvane_window_smoke.exe"
[ -f "$smoke_program" ] || windows_fail "no $smoke_program"

demo_pid=
work="$(mktemp -d "${TMPDIR:-/tmp}/korvane-windows-gui.XXXXXX")"
cleanup() {
  local status=$?
  if [ -n "$demo_pid" ]; then
    kill -KILL "$demo_pid" 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
  fi
  windows_end_prefix
  windows_stop_display
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

# Room for the window at 150 %: 1770x1020 physical pixels.
windows_start_display 2560x1440 "$work/xvfb.log"
windows_new_prefix "$build_dir/wineprefix-gui" "$build_dir/wineboot-gui.log"
windows_prefix_fonts

demo_token="demo-token-korvane-0001"
"$host_dir/tools/demo_service/korvane_demo_service" --token "$demo_token" --url-file "$work/demo-url" \
  --watch-pid $$ >"$work/demo.log" 2>&1 &
demo_pid=$!
windows_wait_for_address "the demo service" "$demo_pid" "$work/demo-url" "$work/demo.log"
demo_url="$(cat "$work/demo-url")"
echo "Demo service: $demo_url"

for dpi in 96 144; do
  started=$SECONDS
  echo "--- The download under Wine at $((dpi * 100 / 96)) % ($dpi dpi)"
  windows_prefix_dpi "$dpi"
  # Unpacked where a user named Nguyễn keeps downloads: the program folder
  # is found and used through a non-ASCII path with a blank in it.
  folder="$(windows_unpack_download "$zip_file" "$work/Nguyễn $dpi/Tải về")"
  cp "$smoke_program" "$folder/"
  windows_demo_config "$folder" "$demo_url" "$demo_token"
  bash "$here/gui_session.sh" "$folder" "$demo_url" "$work/smoke-$dpi.log"
  bash "$here/gui_restart.sh" "$folder" "$dpi" "$work/smoke-$dpi.log"
  # Once: the relay does not depend on the scale.
  [ "$dpi" -ne 96 ] || bash "$here/gui_relay.sh" "$folder" "$work/relay-$dpi.log"
  echo "--- $((dpi * 100 / 96)) %: passed ($((SECONDS - started)) s)"
done
