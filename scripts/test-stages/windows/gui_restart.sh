#!/usr/bin/env bash
# korvane_pc.exe started again after the session was killed in a stalled
# call: the system proxy comes back before its window opens, and the window
# has its title and the size the session's window was closed with; closed as
# a user closes it (WM_CLOSE), it ends with status 0.
# gui_restart.sh FOLDER DPI SESSION_LOG
source "$(dirname "${BASH_SOURCE[0]}")/../../lib/windows_job.sh"
folder="$1" dpi="$2" smoke_log="$3"
pc_log="${smoke_log%.log}-restart.log"

(cd "$folder" && exec "$wine" korvane_pc.exe) >"$pc_log" 2>&1 &
pc_pid=$!
trap 'kill -KILL "$pc_pid" 2>/dev/null || true' EXIT
window_shown() {
  windows_window_of "$pc_pid" >/dev/null && return 0
  process_ended "$pc_pid" || return 1
  windows_fail "korvane_pc.exe ended before its window was shown"
}
# Bounded generously: a loaded machine makes a Wine start slow. A hang or
# an early end fails here, with what the display and the logs hold then.
if ! (windows_wait_for 120 "korvane_pc.exe's window" window_shown); then
  echo "Windows on the display: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' '|')" >&2
  log_lines "$pc_log" | tail -n 40
  log_lines "$folder/korvane_pc.log" | tail -n 20
  windows_fail "no window of korvane_pc.exe"
fi
window="$(windows_window_of "$pc_pid")"
used="$(log_lines "$smoke_log" | sed -n 's/^smoke: Use: system proxy on to //p')"
expect_client_log_line "$folder" "Restoring system proxy left switched off by an interrupted API call."
expect_proxy 0x1 "http=$used;https=$used" "after the next start"
[ ! -e "$folder/korvane_proxy_restore.json" ] || windows_fail "the restore journal is still there"
echo "Next start: ProxyEnable 1, ProxyServer http=$used;https=$used put back, journal gone"

# At the size the session's window was closed with (korvane_pc.ini).
read -r closed_width closed_height < <(log_lines "$smoke_log" |
  sed -n 's/^smoke: window: closed at \([0-9]*\)x\([0-9]*\) .*/\1 \2/p')
[ -n "$closed_width" ] || windows_fail "the session did not say the size its window was closed with"
title="$(xdotool getwindowname "$window")"
eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=[0-9]+$')"
[ "$title" = "Korvane – PC Client" ] || windows_fail "korvane_pc.exe's window is titled \"$title\""
[ "$WIDTH" -eq $((closed_width * dpi / 96)) ] && [ "$HEIGHT" -eq $((closed_height * dpi / 96)) ] ||
  windows_fail "korvane_pc.exe's window is ${WIDTH}x${HEIGHT}, not $((closed_width * dpi / 96))x$((closed_height * dpi / 96))"
echo "korvane_pc.exe: window \"$title\", ${WIDTH}x${HEIGHT} physical pixels, as the last window was closed"

timeout 60 "$wine" taskkill /im korvane_pc.exe >/dev/null 2>&1 || windows_fail "taskkill could not reach korvane_pc.exe"
windows_wait_for 60 "korvane_pc.exe to end after its window was closed" process_ended "$pc_pid"
pc_status=0
wait "$pc_pid" || pc_status=$?
windows_ended_well korvane_pc.exe "$pc_status" ||
  { log_lines "$pc_log"; windows_fail "korvane_pc.exe ended with status $pc_status"; }
echo "korvane_pc.exe: closed, ended by itself"
