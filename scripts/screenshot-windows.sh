#!/usr/bin/env bash
# Renders docs/window-windows.png, docs/window-windows-dark.png,
# docs/check-running-windows.png, docs/check-done-windows.png,
# docs/window-windows-150.png and docs/window-windows-dark-150.png for the
# README: the Windows build running under Wine, from the download, with Qt's
# windows platform plugin on a virtual display, in the frame and title bar
# that Windows (Wine) draws; first in the light look (the windowsvista
# style), then with Wine's AppsUseLightTheme set to 0 (the dark look), then
# with "Check all" running (its service calls held) and ended; last both
# looks again at 150 % (Wine's LogPixels 144). The demo
# list is loaded through the button, one row is in use and a local row is
# checked live, all with real mouse input, by the window's test build
# (korvane_window_smoke.exe scene).
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
windows_who=screenshot-windows
source "$KORVANE_ROOT/scripts/lib/windows.sh"
cd "$KORVANE_ROOT"
ensure_packages "${KORVANE_BUILD_PACKAGES[@]}" "${KORVANE_TEST_PACKAGES[@]}" "${KORVANE_SCREENSHOT_PACKAGES[@]}"

build_dir="${KORVANE_WINDOWS_BUILD_DIR:-$KORVANE_ROOT/build/windows}"
export KORVANE_WINDOWS_BUILD_DIR="$build_dir"

# The demo service, a Linux program, from the same tree as scripts/start.sh.
mkdir -p build
build_tree build/app -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF >/dev/null || windows_fail "the demo build"
bash scripts/package-windows.sh >/dev/null || windows_fail "packaging"
cmake --build "$build_dir" --target korvane_window_smoke --parallel "$(nproc)" >/dev/null ||
  windows_fail "the window's test build"
windows_find_wine

work="$(mktemp -d "${TMPDIR:-/tmp}/korvane-screenshot.XXXXXX")"
demo_pid=
host_pid=
scene_pid=
cleanup() {
  local status=$?
  for pid in "$scene_pid" "$demo_pid" "$host_pid"; do
    [ -n "$pid" ] || continue
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  [ -n "${WINEPREFIX:-}" ] && "$wineserver" -k >/dev/null 2>&1
  windows_stop_display
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

# Room for the window at 150 %: 1770x1020 physical pixels and its frame.
windows_start_display 2560x1440 "$work/xvfb.log"
windows_new_prefix "$work/wineprefix" "$work/wineboot.log"
windows_prefix_fonts
# Wine draws the window's frame and title bar itself, as Windows does; its
# caption buttons are glyphs of Wine's Marlett font.
windows_reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null ||
  windows_fail "cannot set Wine's window frames"
cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" ||
  windows_fail "no Marlett font (package fonts-wine)"

token="demo-token-korvane-0001"
build/app/tools/demo_service/korvane_demo_service --token "$token" --url-file "$work/demo-url" --watch-pid $$ \
  >"$work/demo.log" 2>&1 &
demo_pid=$!
windows_wait_for 60 "the demo service" test -s "$work/demo-url"
# The service that holds the running batch's answers lives in this Linux
# host; the scene reaches it on 127.0.0.1.
build/app/tools/local_service/korvane_local_service_host --url-file "$work/host-url" >"$work/host.log" 2>&1 &
host_pid=$!
windows_wait_for 60 "the local service host" test -s "$work/host-url"
KORVANE_LOCAL_SERVICE_HOST="$(cat "$work/host-url")"
export KORVANE_LOCAL_SERVICE_HOST

zip_file="dist/korvane-pc-$(windows_project_version "$build_dir")-windows-x64.zip"
mkdir -p docs

# One picture: shoot LOOK OUT [DPI], LOOK being "", "dark", "checking" or
# "checked", DPI 96 (100 %, the default) or 144 (150 %).
shoot() {
  local look="$1" out="$2" dpi="${3:-96}"
  local folder
  windows_prefix_dpi "$dpi"
  folder="$(windows_unpack_download "$zip_file" "$work/download-${look:-light}-$dpi")"
  cp "$build_dir/tests/app/korvane_window_smoke.exe" "$folder/"
  windows_demo_config "$folder" "$(cat "$work/demo-url")" "$token"
  local log="$work/scene-${look:-light}-$dpi.log"
  # shellcheck disable=SC2086 # no look, no argument
  (cd "$folder" && exec "$wine" korvane_window_smoke.exe scene $look) >"$log" 2>&1 &
  scene_pid=$!
  scene_ready() {
    grep -aq '^smoke: scene ready' "$log" && return 0
    [ -e "/proc/$scene_pid" ] || { tr -d '\r' <"$log" | tail -n 30; windows_fail "the window ended early"; }
    return 1
  }
  windows_wait_for 120 "the window to show the demo list" scene_ready
  local window
  window="$(windows_window_of "$scene_pid")" || windows_fail "no window of the scene"
  # What Wine has put on the display may still be an earlier frame: the
  # picture is taken once two captures in a row are the same. -strip: no
  # time stamps, so that the same picture gives the same file.
  local tries=0 before="$work/before.png"
  import -window "$window" -strip "$before" || windows_fail "cannot capture the window"
  while :; do
    sleep 0.5
    import -window "$window" -strip "$out" || windows_fail "cannot capture the window"
    [ "$(compare -metric AE "$before" "$out" null: 2>&1)" = 0 ] && break
    tries=$((tries + 1))
    [ "$tries" -lt 20 ] || windows_fail "the window never stopped changing"
    cp "$out" "$before"
  done
  timeout 60 "$wine" taskkill /im korvane_window_smoke.exe >/dev/null 2>&1 || true
  wait "$scene_pid" 2>/dev/null || true
  scene_pid=
  echo "Wrote ${out#"$KORVANE_ROOT"/} ($(identify -format '%wx%h' "$out"))"
}

# KORVANE_SCREENSHOT_LOOKS: only these looks (e.g. "checking checked";
# light, dark, checking, checked, light-150, dark-150).
wanted() { [ -z "${KORVANE_SCREENSHOT_LOOKS:-}" ] || [[ " $KORVANE_SCREENSHOT_LOOKS " == *" $1 "* ]]; }
if wanted light; then shoot "" "$KORVANE_ROOT/docs/window-windows.png"; fi
if wanted dark; then shoot dark "$KORVANE_ROOT/docs/window-windows-dark.png"; fi
if wanted checking; then shoot checking "$KORVANE_ROOT/docs/check-running-windows.png"; fi
if wanted checked; then shoot checked "$KORVANE_ROOT/docs/check-done-windows.png"; fi
if wanted light-150; then shoot "" "$KORVANE_ROOT/docs/window-windows-150.png" 144; fi
if wanted dark-150; then shoot dark "$KORVANE_ROOT/docs/window-windows-dark-150.png" 144; fi
