#!/usr/bin/env bash
# Builds the benchmarks in Release, runs them all on 100,000 proxies and
# prints one table: the work, the figure measured, its bar, pass or not. The
# load and the repeated paste are held to other figures of the same run: the
# plain nlohmann parse of the same answer body, and one paste of all the lines.
# Exits non-zero when a bar is missed. Takes a few minutes.
#   KORVANE_BENCH_BUILD_DIR  build tree (default build/bench)
#   KORVANE_BENCH_ROWS       table size (default 100000; the bars are for that)
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
cd "$KORVANE_ROOT"

dir="${KORVANE_BENCH_BUILD_DIR:-build/bench}"
rows="${KORVANE_BENCH_ROWS:-100000}"
ensure_packages "${KORVANE_BUILD_PACKAGES[@]}" libbenchmark-dev googletest libgtest-dev libgmock-dev tinyproxy \
  microsocks privoxy
mkdir -p "$(dirname "$dir")"
cmake -S "$KORVANE_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_BENCH=ON \
  >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" --target korvane_benchmarks --parallel "$(nproc)"

# A desktop as large as users have: the window opens at its own size.
export QT_QPA_PLATFORM="offscreen:configfile=$KORVANE_ROOT/tests/app/offscreen_1600x1000.json"
work="$(mktemp -d "${TMPDIR:-/tmp}/korvane-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
b="$dir/bench"

# Runs one Google Benchmark program; its CSV goes to $work/NAME.csv, what
# it prints (the program's own log lines included) to $work/NAME.log.
run() {
  local name="$1"
  shift
  echo "running $name" >&2
  "$b/$name" "$@" --benchmark_out="$work/$name.csv" --benchmark_out_format=csv \
    >"$work/$name.log" 2>&1 || { cat "$work/$name.log"; exit 1; }
}
run bench_normalise --rows="$rows" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
run bench_use --rows="$rows" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
# One paste of 100,000 lines, the same lines as ten pastes of 10,000, and
# the Qt-free reading alone.
run bench_paste --rows="$rows" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
# An export to a file in each format, and a file opened on the List tab
# (UTF-8 and UTF-16).
run bench_list_files --rows="$rows" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
# A click on the Port heading and one character typed into the search box,
# each until the view has drawn the result.
run bench_table --rows="$rows" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
# Load and memory: the first load in a fresh process, as a user meets it (a
# process that loaded before reuses its grown heap and loads faster), the
# median of three processes.
for i in 1 2 3; do
  run bench_load --rows="$rows" --benchmark_min_time=0
  mv "$work/bench_load.csv" "$work/bench_load.$i.csv"
  run bench_memory --rows="$rows"
  mv "$work/bench_memory.csv" "$work/bench_memory.$i.csv"
done
# The bulk check runner: a tenth of the rows timed; all of them for memory,
# in a fresh process each time (a process that ran a batch before reuses its
# grown heap), the median of three.
for i in 1 2 3; do
  run bench_check --rows="$rows" --benchmark_filter=BM_RunningBatchMemory
  mv "$work/bench_check.csv" "$work/bench_check_memory.$i.csv"
done
# Checks through one local tinyproxy to the local test service, a fiftieth
# of the rows, at the default concurrency.
run bench_check --rows="$rows" --benchmark_filter=BM_ThroughProxy --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true
mv "$work/bench_check.csv" "$work/bench_check_proxy.csv"
run bench_check --rows="$rows" --benchmark_filter=BM_DirectBatch --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true
mv "$work/bench_check.csv" "$work/bench_check_direct.csv"
# Three tenths of the rows, a third of them hanging on a full listener (1 s
# time-out), at the default concurrency and at 5,000 at once; and 0.3 % of
# the rows through tinyproxy to an https check URL, verified against the
# system's authorities.
run bench_check --rows="$rows" --benchmark_filter=BM_DirectWithHanging --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true
mv "$work/bench_check.csv" "$work/bench_check_hanging.csv"
run bench_check --rows="$rows" --benchmark_filter=BM_ThroughProxyHttps --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true
mv "$work/bench_check.csv" "$work/bench_check_https.csv"
# The same check clicked in the window: from "Check all" to the last row
# filled, and the window's longest pause meanwhile.
run bench_check_window --rows="$rows" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
# The window while a load waits the whole 15 s on a service that never
# answers, and a double-click Check the whole 5 s on a hanging proxy.
run bench_window_calls
# The store alone: the rows handed over until committed (a load's every row
# replaced), the batch built on the caller's thread, the rows read at start.
run bench_store --rows="$rows" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
# The store under the window: a whole table saved, from the change until it
# is committed, with the window's longest pause meanwhile; Ctrl+Z after every
# row was removed.
run bench_keeper --rows="$rows" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
# The relay: one tunnel of 256 MiB and 10,000 kept-alive GETs beside the
# same straight through tinyproxy, and 1,000 tunnels at once through
# microsocks, the relay in a process of its own.
# (One file per kind: the CSV wants the same counters on every row.)
for kind in OneTunnel RequestLatency ThousandTunnels; do
  run bench_relay --rows="$rows" --benchmark_filter="BM_$kind" --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true
  mv "$work/bench_relay.csv" "$work/bench_relay_$kind.csv"
done
echo "running bench_startup" >&2
"$b/bench_startup" --runs 15 >"$work/startup.log" 2>&1 || { cat "$work/startup.log"; exit 1; }
"$b/bench_startup" --runs 7 --stored-rows "$rows" >"$work/startup_stored.log" 2>&1 ||
  { cat "$work/startup_stored.log"; exit 1; }

# column FILE NAME_PATTERN COLUMN: the value in COLUMN of the first row whose
# name matches; times in ms. The CSV starts with lines about the run, then
# its header (counter names in quotes).
column() {
  awk -F, -v pattern="$2" -v wanted="$3" '
    $1 == "name" { for (i = 1; i <= NF; i++) { field = $i; gsub(/"/, "", field); at[field] = i }; next }
    { name = $1; gsub(/"/, "", name) }
    name ~ pattern {
      value = $(at[wanted]); unit = $(at["time_unit"])
      if (wanted ~ /_time$/) {
        if (unit == "ns") value /= 1e6; else if (unit == "us") value /= 1e3; else if (unit == "s") value *= 1e3
      }
      print value; exit
    }' "$1"
}
median3() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
# slowest FILE NAME_PATTERN: "TIME LABEL" of the row with the longest real
# time (ms) among those whose name matches.
slowest() {
  awk -F, -v pattern="$2" '
    $1 == "name" { for (i = 1; i <= NF; i++) { field = $i; gsub(/"/, "", field); at[field] = i }; next }
    { name = $1; gsub(/"/, "", name) }
    name ~ pattern {
      value = $(at["real_time"]); unit = $(at["time_unit"]); label = $(at["label"]); gsub(/"/, "", label)
      if (unit == "ns") value /= 1e6; else if (unit == "us") value /= 1e3; else if (unit == "s") value *= 1e3
      if (best == "" || value > best) { best = value; best_label = label }
    }
    END { if (best != "") print best, best_label }' "$1"
}

parse=$(column "$work/bench_normalise.csv" '^BM_PlainParse/.*_median$' real_time)
records=$(column "$work/bench_normalise.csv" '^BM_BuildRecords/.*_median$' real_time)
load=$(median3 $(for i in 1 2 3; do column "$work/bench_load.$i.csv" '^BM_LoadList/' real_time; done))
use=$(column "$work/bench_use.csv" '^BM_UseOnLoadedTable/.*_median$' real_time)
paste=$(column "$work/bench_paste.csv" '^BM_PasteIntoLoadedTable/.*_median$' real_time)
repeated=$(column "$work/bench_paste.csv" '^BM_RepeatedPaste/.*_median$' real_time)
read -r export_ms export_format < <(slowest "$work/bench_list_files.csv" '^BM_ExportToFile/.*_median$') || true
read -r import_ms import_encoding < <(slowest "$work/bench_list_files.csv" '^BM_ImportFile/.*_median$') || true
sort=$(column "$work/bench_table.csv" '^BM_SortByPort/.*_median$' real_time)
filter=$(column "$work/bench_table.csv" '^BM_FilterOneKeystroke/.*_median$' real_time)
memory=$(median3 $(for i in 1 2 3; do column "$work/bench_memory.$i.csv" '^BM_LoadedRowsMemory' above_empty_MB; done))
startup=$(sed -n 's/.*median=\([0-9.]*\).*/\1/p' "$work/startup.log")
check=$(column "$work/bench_check_direct.csv" '^BM_DirectBatch/.*_median$' real_time)
proxy=$(column "$work/bench_check_proxy.csv" '^BM_ThroughProxy/.*_median$' real_time)
proxy_rate=$(column "$work/bench_check_proxy.csv" '^BM_ThroughProxy/.*_median$' items_per_second)
window_check=$(column "$work/bench_check_window.csv" '^BM_CheckAllInWindow/.*_median$' real_time)
window_pause=$(column "$work/bench_check_window.csv" '^BM_CheckAllInWindow/.*_median$' longest_pause_ms)
silent_load_pause=$(column "$work/bench_window_calls.csv" '^BM_LoadFromSilentService' longest_pause_ms)
hanging_check_pause=$(column "$work/bench_window_calls.csv" '^BM_CheckHangingProxy' longest_pause_ms)
hanging_default=$(column "$work/bench_check_hanging.csv" '^BM_DirectWithHanging/0/.*_median$' real_time)
hanging_5000=$(column "$work/bench_check_hanging.csv" '^BM_DirectWithHanging/5000/.*_median$' real_time)
https_check=$(column "$work/bench_check_https.csv" '^BM_ThroughProxyHttps/.*_median$' real_time)
store_save=$(column "$work/bench_store.csv" '^BM_SaveRows/.*_median$' real_time)
store_batch=$(column "$work/bench_store.csv" '^BM_BuildBatch/.*_median$' real_time)
store_read=$(column "$work/bench_store.csv" '^BM_ReadRows/.*_median$' real_time)
window_save=$(column "$work/bench_keeper.csv" '^BM_SaveRowsFromWindow/.*_median$' real_time)
window_save_pause=$(column "$work/bench_keeper.csv" '^BM_SaveRowsFromWindow/.*_median$' longest_pause_ms)
undo_removal=$(column "$work/bench_keeper.csv" '^BM_UndoRemoval/.*_median$' real_time)
startup_stored=$(sed -n 's/.*median=\([0-9.]*\).*/\1/p' "$work/startup_stored.log")
check_memory=$(median3 $(for i in 1 2 3; do column "$work/bench_check_memory.$i.csv" '^BM_RunningBatchMemory/' above_before_MB; done))

tunnel_direct=$(column "$work/bench_relay_OneTunnel.csv" '^BM_OneTunnel/0/.*_median$' MiB_per_s)
tunnel_relay=$(column "$work/bench_relay_OneTunnel.csv" '^BM_OneTunnel/1/.*_median$' MiB_per_s)
tunnel_privoxy=$(column "$work/bench_relay_OneTunnel.csv" '^BM_OneTunnel/2/.*_median$' MiB_per_s)
tunnel_relay_socks=$(column "$work/bench_relay_OneTunnel.csv" '^BM_OneTunnel/3/.*_median$' MiB_per_s)
latency_direct=$(column "$work/bench_relay_RequestLatency.csv" '^BM_RequestLatency/0/.*_median$' median_ms)
latency_relay=$(column "$work/bench_relay_RequestLatency.csv" '^BM_RequestLatency/1/.*_median$' median_ms)
latency_relay_socks=$(column "$work/bench_relay_RequestLatency.csv" '^BM_RequestLatency/3/.*_median$' median_ms)
tunnels_wanted=$(column "$work/bench_relay_ThousandTunnels.csv" '^BM_ThousandTunnels/.*_median$' tunnels)
tunnels_done=$(column "$work/bench_relay_ThousandTunnels.csv" '^BM_ThousandTunnels/.*_median$' completed)
tunnels_ms=$(column "$work/bench_relay_ThousandTunnels.csv" '^BM_ThousandTunnels/.*_median$' real_time)
tunnels_mb=$(column "$work/bench_relay_ThousandTunnels.csv" '^BM_ThousandTunnels/.*_median$' relay_MB)

failed=0
line() { printf '| %-76s | %22s | %10s | %-6s |\n' "$@"; }
# row WORK FIGURE UNIT BAR [NOTE]: one line of the table; the figure passes
# when it is at most the bar. NOTE follows the figure in brackets.
row() {
  local verdict figure
  if [ -z "$2" ]; then
    line "$1" "not measured" "<= $4 $3" "-"
    failed=1
    return
  fi
  if awk -v f="$2" -v b="$4" 'BEGIN { exit !(f != "" && f <= b) }'; then verdict=pass; else verdict=MISSED; failed=1; fi
  figure="$(printf '%.2f %s' "$2" "$3")"
  [ -z "${5:-}" ] || figure="$figure ($5)"
  line "$1" "$figure" "<= $4 $3" "$verdict"
}
# figure WORK FIGURE UNIT [NOTE]: a line measured and shown, with no bar yet.
figure() {
  if [ -z "$2" ]; then
    line "$1" "not measured" "no bar" "-"
    failed=1
    return
  fi
  local shown
  shown="$(printf '%.1f %s' "$2" "$3")"
  [ -z "${4:-}" ] || shown="$shown ($4)"
  line "$1" "$shown" "no bar" "-"
}
# row_at_least WORK FIGURE UNIT BAR [NOTE]: as row, the figure passing when
# it is at least the bar.
row_at_least() {
  local verdict figure
  if [ -z "$2" ]; then
    line "$1" "not measured" ">= $4 $3" "-"
    failed=1
    return
  fi
  if awk -v f="$2" -v b="$4" 'BEGIN { exit !(f >= b) }'; then verdict=pass; else verdict=MISSED; failed=1; fi
  figure="$(printf '%.2f %s' "$2" "$3")"
  [ -z "${5:-}" ] || figure="$figure ($5)"
  line "$1" "$figure" ">= $4 $3" "$verdict"
}
difference() { [ -n "$1" ] && [ -n "$2" ] && awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a - b }'; }
mibs() { [ -z "$1" ] || printf '%.0f MiB/s' "$1"; }
ratio() { [ -n "$1" ] && [ -n "$2" ] && awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
ms() { [ -z "$1" ] || printf '%.1f ms' "$1"; }
n=$(echo "$rows" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta')  # 100,000
echo
echo "Speed bars, $n proxies (medians)"
line "work" "measured" "bar" "result"
printf '|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..78})" "$(printf -- '-%.0s' {1..24})" \
  "$(printf -- '-%.0s' {1..12})" "$(printf -- '-%.0s' {1..8})"
line "plain nlohmann parse of the answer body (the yardstick)" "$(ms "$parse")" "" ""
row "list_proxies record building / plain parse" "$(ratio "$records" "$parse")" x 2 "$(ms "$records")"
row "first load from the demo service into the table / plain parse" "$(ratio "$load" "$parse")" x 3 "$(ms "$load")"
row "paste $n lines into a $n-row table (List tab)" "$paste" ms 150
row "ten pastes of a tenth of the lines / one paste of them all" "$(ratio "$repeated" "$paste")" x 1.5 \
  "$(ms "$repeated")"
row "export $n rows to a file" "${export_ms:-}" ms 100 "slowest: ${export_format:-?}"
row "import a $n-line file" "${import_ms:-}" ms 200 "slowest: ${import_encoding:-?}"
row "Use on a loaded table" "$use" ms 20
row "sort $n rows by port (click to view updated)" "$sort" ms 150
row "filter $n rows, one keystroke" "$filter" ms 30
row "memory of the loaded rows above the empty window" "$memory" MB 150
row "start to first shown window" "$startup" ms 300
checked=$(echo "$((rows / 10))" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta')
row "bulk direct check of $checked rows (half listening, half refused)" "$window_check" ms 500
row "longest pause of the window during that check" "$window_pause" ms 50
row "longest pause of the window during a load from a silent service" "$silent_load_pause" ms 50
row "longest pause of the window during a double-click Check of a hanging proxy" "$hanging_check_pause" ms 50
row "bulk direct check of $checked rows, half refused (127.0.0.1), the runner alone" "$check" ms 500
row "memory of a running bulk check of $n rows" "$check_memory" MB 30
through=$(echo "$((rows / 50))" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta')
figure "check through a local proxy, $through rows (tinyproxy, 127.0.0.1)" "$proxy" ms \
  "$([ -z "$proxy_rate" ] || printf '%.0f/s' "$proxy_rate")"
seconds() { [ -z "$1" ] || awk -v v="$1" 'BEGIN { printf "%.3f", v / 1000 }'; }
with_hanging=$(echo "$((rows * 3 / 10))" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta')
row "bulk direct check of $with_hanging rows, a third hanging (1 s time-out, default settings)" \
  "$(seconds "$hanging_default")" s 12
row "bulk direct check of $with_hanging rows, a third hanging, 5,000 at once (1 s time-out)" \
  "$(seconds "$hanging_5000")" s 3
https_rows=$(echo "$((rows * 3 / 1000))" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta')
row "check through a local proxy, $https_rows rows, https check URL" "$https_check" ms 1500
row "save $n rows to the store" "$window_save" ms 300 "from the window, until committed"
row "longest pause of the window while they are saved" "$window_save_pause" ms 50
figure "save $n rows to the store, the store alone" "$store_save" ms
row "start with $n stored rows to the first shown window with them" "$startup_stored" ms 600
row "undo a removal of $n rows" "$undo_removal" ms 200
figure "the store's batch of $n rows built on the caller's thread" "$store_batch" ms
figure "read $n stored rows back at start (the store's share)" "$store_read" ms
row_at_least "relay: one tunnel through tinyproxy / straight through tinyproxy" \
  "$(ratio "$tunnel_relay" "$tunnel_direct")" x 0.8 "$(mibs "$tunnel_relay") / $(mibs "$tunnel_direct")"
row "relay: latency added per request (median)" "$(difference "$latency_relay" "$latency_direct")" ms 0.3 \
  "$(printf '%.3f / %.3f ms' "${latency_relay:-0}" "${latency_direct:-0}")"
if [ -n "$tunnels_done" ] && [ "${tunnels_done%.*}" = "${tunnels_wanted%.*}" ]; then
  row "relay: 1,000 tunnels at once" "$tunnels_mb" MB 100 \
    "memory of the relay; all ${tunnels_done%.*} done in $(ms "$tunnels_ms")"
else
  line "relay: 1,000 tunnels at once" "${tunnels_done:-0} of ${tunnels_wanted:-?} done" "all" "MISSED"
  failed=1
fi
figure "privoxy + microsocks: one tunnel / straight through tinyproxy" \
  "$(ratio "$tunnel_privoxy" "$tunnel_direct")" x "$(mibs "$tunnel_privoxy")"
figure "relay + microsocks: one tunnel / straight through tinyproxy" \
  "$(ratio "$tunnel_relay_socks" "$tunnel_direct")" x "$(mibs "$tunnel_relay_socks")"
figure "relay + microsocks: latency added per request (median)" \
  "$(difference "$latency_relay_socks" "$latency_direct")" ms
exit "$failed"
