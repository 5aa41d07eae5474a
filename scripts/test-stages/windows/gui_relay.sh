#!/usr/bin/env bash
# Use through the relay in the unpacked download (korvane_window_smoke.cpp
# says what "relay" does: WinINet through the relay to the stage's
# tinyproxy and microsocks with their logins, a wrong password, Disable
# Proxy), then the program killed while the relay carries the system
# proxy: the download's korvane_watchdog.exe switches it off as Disable
# Proxy does, within 2 s, and puts back the ProxyServer text it held.
# gui_relay.sh FOLDER SESSION_LOG
source "$(dirname "${BASH_SOURCE[0]}")/../../lib/windows_job.sh"
folder="$1" smoke_log="$2"

(cd "$folder" && exec "$wine" korvane_window_smoke.exe relay) >"$smoke_log" 2>&1 &
smoke_pid=$!
trap 'kill -KILL "$smoke_pid" 2>/dev/null || true' EXIT
session_says() { smoke_says "$smoke_log" "$smoke_pid" "$1"; }
windows_wait_for 300 "the relay session to carry the system proxy" session_says "waiting to be killed"
log_lines "$smoke_log" | grep -a '^smoke: relay'
smoke_lines="$(log_lines "$smoke_log")"
port="$(sed -n 's/^smoke: waiting to be killed: the relay on 127\.0\.0\.1:\([0-9]*\) .*/\1/p' <<<"$smoke_lines")"
before="$(sed -n 's/^smoke: relay: Disable Proxy put back ProxyEnable 0 and ProxyServer "\(.*\)"$/\1/p' <<<"$smoke_lines")"
[ -n "$port" ] || windows_fail "the relay session named no relay port"
expect_proxy 0x1 "http=127.0.0.1:$port;https=127.0.0.1:$port" "while the relay carries the system proxy"
expect_log_line "$folder/korvane_pc.log" "[OK] Manual: set socks5 127.0.0.1:$(sed -n 's/.*socks5=\([0-9]*\).*/\1/p' <<<"$KORVANE_TEST_PROXIES") làm System Proxy (qua relay 127.0.0.1:$port)."

killed_at="$(date +%s%N)"
kill -KILL "$smoke_pid"
wait "$smoke_pid" 2>/dev/null || true
# The registry is read through Wine's reg, itself a program start: the
# figure is an upper bound.
handed_back() { [ "$(windows_proxy_values | sed -n 1p)" = 0x0 ]; }
windows_wait_for 30 "the watchdog to switch the system proxy off" handed_back
elapsed_ms=$((($(date +%s%N) - killed_at) / 1000000))
expect_proxy 0x0 "$before" "after the watchdog"
[ "$elapsed_ms" -le 2000 ] || windows_fail "the watchdog switched the system proxy off $elapsed_ms ms after the kill, not within 2 s"
[ ! -f "$folder/korvane_relay_restore.json" ] || windows_fail "the watchdog left the relay's journal behind"
echo "Killed while the relay carried the system proxy: ProxyEnable 0 and ProxyServer \"$before\" back $elapsed_ms ms after the kill (watchdog)"
