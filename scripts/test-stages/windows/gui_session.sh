#!/usr/bin/env bash
# The window of the unpacked download driven with real mouse input
# (tests/app/korvane_window_smoke.cpp says what it does): its window closed
# to the tray is brought back by a second start of korvane_pc.exe, which
# ends at once; then it is killed in a list call that is never answered,
# leaving the system proxy switched off and the restore journal behind.
# The logs show what it did. gui_session.sh FOLDER DEMO_URL SESSION_LOG
source "$(dirname "${BASH_SOURCE[0]}")/../../lib/windows_job.sh"
folder="$1" demo_url="$2" smoke_log="$3"

(cd "$folder" && exec "$wine" korvane_window_smoke.exe session) >"$smoke_log" 2>&1 &
smoke_pid=$!
trap 'kill -KILL "$smoke_pid" 2>/dev/null || true' EXIT
# The session's line $1 once it is written; a session that ended first fails.
session_says() { smoke_says "$smoke_log" "$smoke_pid" "$1"; }

# "Khởi động cùng Windows" switched on from the tray menu: the Run value
# starts the program from where it is, its path quoted; switched off, the
# value goes (read again after the session).
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
# The value's text, or nothing when there is none: reg export writes it in
# UTF-16, where reg query would print the path's Vietnamese letters as "?".
run_value() {
  local file="${smoke_log%.log}-run.reg"
  rm -f "$file"
  windows_reg export "$run_key" "$(timeout 60 "$wine" winepath -w "$file" | tr -d '\r')" /y >/dev/null ||
    windows_fail "reg export of the Run key failed"
  iconv -f UTF-16 -t UTF-8 "$file" | tr -d '\r' | sed -n 's/^"Korvane PC Client"="\(.*\)"$/\1/p' |
    perl -pe 's/\\(.)/$1/g'
}
windows_wait_for 180 "the window's session to switch start with Windows on" session_says "waiting for the Run value"
run_command="$(run_value)"
program="$(timeout 60 "$wine" winepath -w "$folder/korvane_window_smoke.exe" | tr -d '\r')"
[ "$run_command" = "\"$program\" --autostart" ] ||
  windows_fail "the Run value is [$run_command], not [\"$program\" --autostart]"
touch "$folder/run-value-read"
echo "Start with Windows: the Run value is $run_command"

# A second start from the same folder brings the first window to the front
# and ends with status 0, opening no window of its own.
windows_wait_for 180 "the window's session to wait for a second start" session_says "waiting for a second start"
second_log="${smoke_log%.log}-second.log" second_status=0
(cd "$folder" && exec timeout 120 "$wine" korvane_pc.exe) >"$second_log" 2>&1 || second_status=$?
windows_ended_well "the second start" "$second_status" ||
  { log_lines "$second_log" | tail -n 20; windows_fail "the second start of korvane_pc.exe ended with status $second_status"; }
expect_log_line "$folder/korvane_pc.log" "Korvane PC Client đang chạy từ thư mục này: đưa cửa sổ của nó lên trước."
windows_wait_for 180 "the window's session to reach its stalled call" session_says "stalling"
log_lines "$smoke_log" | grep -a '^smoke:'
echo "Second start: korvane_pc.exe ended by itself and brought the first window to the front"

# The direct route guard writes its journal, then switches the proxy off
# (0 and the empty text) for the length of the call.
switched_off() {
  [ -f "$folder/korvane_proxy_restore.json" ] && proxy_is 0x0 ""
}
windows_wait_for 60 "the stalled call to switch the system proxy off" switched_off
kill -KILL "$smoke_pid"
wait "$smoke_pid" 2>/dev/null || true
expect_proxy 0x0 "" "after the kill"
run_command="$(run_value)"
[ -z "$run_command" ] || windows_fail "the Run value stayed after start with Windows was switched off: $run_command"
echo "Start with Windows switched off: no Run value"
[ -f "$folder/korvane_proxy_restore.json" ] || windows_fail "the kill left no restore journal"
echo "Killed in the stalled call: ProxyEnable 0, ProxyServer empty, journal kept"

# What the session did, as its own lines name it, in the program's logs.
smoke_lines="$(log_lines "$smoke_log")"
rotating="$(sed -n 's/^smoke: Use: each point of \[Use\] switched the system proxy on to //p' <<<"$smoke_lines")"
order_port="$(sed -n 's/^smoke: Rotate: each point of \[Rotate\] asked the service to rotate //p' <<<"$smoke_lines")"
used="$(sed -n 's/^smoke: Use: system proxy on to //p' <<<"$smoke_lines")"
[ -n "$rotating" ] && [ -n "$order_port" ] && [ -n "$used" ] || windows_fail "the session's lines are incomplete"
expect_log_line "$folder/korvane_pc.log" "[OK] Đã tải 12 proxy từ API."
expect_log_line "$folder/korvane_pc.log" "[OK] Dùng proxy $rotating"
expect_log_line "$folder/korvane_pc.log" "[OK] Rotate thành công cho $order_port."
expect_log_line "$folder/korvane_pc.log" "[OK] Proxy $rotating => LIVE (API status)."
expect_log_line "$folder/korvane_pc.log" "[CALL] Check 12 proxy (9 API status, 3 kết nối trực tiếp)..."
grep -qE '^\[OK\] Check xong 12 proxy: 7 Live, 5 Die \([0-9.]+ s\)\.$' <(log_lines "$folder/korvane_pc.log") ||
  windows_fail "korvane_pc.log does not end a batch with 7 Live, 5 Die"
expect_log_line "$folder/korvane_pc.log" "[OK] Đã tắt System Proxy."
expect_log_line "$folder/korvane_pc.log" "[OK] Dùng proxy $used"
rotations="$(grep -cxF "REQUEST POST $demo_url/proxy/rotate" <(client_log_messages "$folder") || true)"
[ "$rotations" -eq 3 ] || windows_fail "korvane_client.log shows $rotations rotate requests to the demo service, not 3"
echo "Logs: the status lines of load, Use, Rotate, Check, Check all, Disable Proxy and Use; 3 rotate requests"
